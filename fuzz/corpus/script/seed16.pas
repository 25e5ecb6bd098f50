{ never closed
begin end.
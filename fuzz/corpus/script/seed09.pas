var s: String; function F(const a: String; b: Integer): String; begin Result := a; while b > 1 do begin Result := Result + a; b := b - 1; end; end;
begin s := F('ab', 3); end.
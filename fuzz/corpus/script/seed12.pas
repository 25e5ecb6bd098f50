type TColor = (Red, Green, Blue); var c: TColor; n: Integer; begin c := Green; c := Succ(c); n := Ord(c) + Ord(High(TColor));
  if c = Blue then n := n + 10; end.
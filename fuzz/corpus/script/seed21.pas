var e, f: Extended; x: Double; s, t: String; i: Integer; l: Int64;
begin
  e := 1 / 3; x := e; f := Sqr(e) + Frac(2.5) + Tan(0.5) + ArcTan(1) + Power(2, 0.5);
  s := FloatToString(e, 19) + Format('%d|%5.2f|%-4s|%x|%.3d|%%', [42, x, 'ab', 255, 7]);
  i := Min(3, 4) + Max(-1, 2) + Floor(2.5) + Ceil(-2.5) + Sign(-3.5);
  l := Max(Int64(5), 6); t := IntToHex(l, 8) + TrimLeft('  a') + TrimRight('b  ');
  Randomize; i := i + MaxInt div 1000000000;
  if Odd(i) then e := e * 2;
end.

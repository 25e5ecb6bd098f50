type TColor = (clRed, clGreen, clBlue);
  TPoint = record X, Y: Integer; Name: String; end;
  TSet = set of Byte;
var p: TPoint; pts: array[0..2] of TPoint; col: TColor; st: TSet; n, k, m, q: Integer; s, u, w: String;
  r: Double; ch: Char; dyn: array of TPoint;
procedure Fill(var pt: TPoint; v: Integer);
begin
  pt.X := v; pt.Y := v * 2; pt.Name := 'P' + IntToStr(v);
end;
function Sum(const a: array of Integer): Integer;
var i: Integer;
begin
  Result := 0;
  for i := 0 to High(a) do Result := Result + a[i];
end;
begin
  Fill(p, 3);
  pts[1] := p;
  pts[1].X := 100;
  n := p.X + pts[1].X + pts[1].Y;
  col := clBlue;
  case col of
    clRed: k := 1;
    clGreen, clBlue: k := 2;
  else k := 3;
  end;
  case n of
    0..10: m := 1;
    100..200: m := 2;
  else
    m := 3;
  end;
  st := [1, 3, 5..7];
  Include(st, 10);
  if (6 in st) and not (4 in st) and (10 in st) then q := 1 else q := 0;
  s := '';
  n := 0;
  while True do begin
    Inc(n);
    if n > 10 then Break;
    if n mod 2 = 0 then Continue;
    s := s + IntToStr(n);
  end;
  repeat Dec(n, 3) until n < 0;
  try
    k := k div (n - n);
  except
    k := -1;
  end;
  u := '';
  try
    try
      u := u + 'a';
      RaiseException('boom');
    finally
      u := u + 'f';
    end;
  except
    u := u + 'e';
  end;
  w := Copy('Hello World', 7, 5) + '|' + UpperCase('абв') + '|' + Trim('  x  ') + '|' + PadL('7', 3) + PadZ('5', 3);
  Delete(w, 1, 1);
  Insert('W', w, 1);
  r := StrToFloat('2.5') * 2 + Round(2.5) + Round(-2.5) + Trunc(3.9);
  ch := w[2];
  w := w + FloatToStr(1/3) + ';' + FloatToString(2.5, 3) + ';' + FloatToString(2, 3) + ';' + IntToStr(Pos('lo', 'Hello'));
  SetLength(dyn, 2);
  Fill(dyn[1], 9);
  m := m * 1000 + dyn[1].Y;
end.

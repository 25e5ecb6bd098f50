program Test;
uses SYSTEM;
const N = 10;
type TArr = array[1..10] of Integer;
var a: Integer; s: String; x: Real; b: Byte; c: Char; arr: TArr; i, j, t: Integer; flag: Boolean;
  d: array of Integer; e: Int64;
function Fact(n: Integer): Integer;
begin
  if n <= 1 then Result := 1 else Result := n * Fact(n - 1);
end;
procedure Swap(var p, q: Integer);
var tmp: Integer;
begin
  tmp := p; p := q; q := tmp;
end;
begin
  a := 2 + 3;
  s := 'abc' + IntToStr(a);
  s := s + '!';
  x := Random(1);
  b := 250 + 10;
  c := 'z';
  for i := 1 to N do arr[i] := N - i;
  for i := 1 to N - 1 do
    for j := 1 to N - i do
      if arr[j] > arr[j + 1] then Swap(arr[j], arr[j + 1]);
  t := 0;
  for i := 1 to N do t := t * 10 + arr[i];
  flag := (a > 3) and (s <> '');
  SetLength(d, 5);
  d[4] := Fact(5);
  e := d[4] + GetArrayLength(d);
  x := x + Power(2, 10) / 4;
end.

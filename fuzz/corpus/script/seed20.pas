type TP = record X, Y: Integer; N: String; end;
const Origin: TP = (X: 1; Y: 2; N: 'o'); Pts: array[0..1] of TP = ((X: 3; Y: 4; N: 'p'), (X: 5; Y: 6; N: 'q'));
  Names: array[1..3] of String = ('one', 'two', 'three');
var a: array[1..3] of Integer = (1, 2, 3); n: Integer = 5; s: String = 'init'; x: Extended = 1 / 3;
  m: array[1..2, 1..2] of String = (('a', 'b'), ('c', 'd')); st: set of Byte = [1, 3]; d: 1..10 = 4;
function Sum: Integer; const W: array[1..3] of Integer = (10, 20, 30); var k: Integer = 0; j: Integer;
begin for j := 1 to 3 do k := k + W[j] * a[j]; Result := k; a[1] := a[1] + 1; end;
begin
  n := Sum + Sum + Pts[1].X + Origin.Y;
  s := s + m[2, 1] + Names[2];
  if 3 in st then d := 9;
end.

var a: array of Integer; i, seed, ok: Integer;
procedure QuickSort(lo, hi: Integer);
var i, j, p, t: Integer;
begin
  i := lo; j := hi; p := a[(lo + hi) div 2];
  repeat
    while a[i] < p do i := i + 1;
    while a[j] > p do j := j - 1;
    if i <= j then begin
      t := a[i]; a[i] := a[j]; a[j] := t;
      i := i + 1; j := j - 1;
    end;
  until i > j;
  if lo < j then QuickSort(lo, j);
  if i < hi then QuickSort(i, hi);
end;
begin
  SetLength(a, 100000);
  seed := 12345;
  for i := 0 to 99999 do begin
    seed := (seed * 1103515245 + 12345) and $7FFFFFFF;
    a[i] := seed mod 1000000;
  end;
  QuickSort(0, 99999);
  ok := 1;
  for i := 1 to 99999 do if a[i - 1] > a[i] then ok := 0;
end.

type TP = record X, Y: Integer; N: String; end; TBox = record A, B: TP; W: Integer; end;
var p: TP; b: TBox; arr: array of TP; s: String; i, total: Integer;
function Outer(n: Integer; var acc: Integer): Integer;
var k: Integer; log: String;
  procedure Add(x: Integer);
    procedure Deeper; begin acc := acc + k; log := log + '+'; end;
  begin k := x; Deeper; if x > 0 then Add(x - 1); end;
  function Twice: Integer; begin Twice := k * 2; Outer := 100; end;
begin log := ''; Add(n); Result := Twice + Result + Length(log); end;
begin
  with p do begin X := 1; Y := 2; N := 'p'; end;
  with b, A do begin W := 7; X := 10; Y := W; end;
  SetLength(arr, 2);
  for i := 0 to 1 do with arr[i] do begin X := i; SetLength(arr, 3); Y := X * 2; end;
  total := 0;
  total := Outer(3, total) + total;
end.

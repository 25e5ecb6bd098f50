var log: String; n: Integer;
procedure C;
begin
  try
    log := log + 'c';
    n := 10 div n;
  finally
    log := log + 'C';
  end;
end;
procedure B;
begin
  try
    C;
    log := log + 'X';
  finally
    log := log + 'B';
  end;
end;
function A: Integer;
begin
  Result := 1;
  try
    B;
  except
    log := log + 'a';
    Result := 2;
  end;
  log := log + '!';
end;
var r, i, j: Integer;
begin
  n := 0;
  r := A;
  for i := 1 to 3 do
    for j := 1 to 3 do begin
      try
        if j = 2 then break;
        log := log + IntToStr(i);
      finally
        log := log + '.';
      end;
    end;
end.

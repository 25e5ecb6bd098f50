type TCh = set of Char;
var s, t: String; i, n: Integer; vow: TCh; c: Char; x: Double;
begin
  s := 'Hello, World';
  vow := ['a', 'e', 'i', 'o', 'u'];
  n := 0;
  for i := 1 to Length(s) do
    if (s[i] in vow) or (s[i] in ['A'..'Z']) then n := n + 1;
  t := '';
  for c := 'a' to 'e' do t := t + UpperCase(c);
  i := 1;
  while (i <= Length(s)) and (s[i] <> ' ') do Inc(i);
  x := Power(2, 3) + 7 / 2;
  s := Copy(s, i + 1) + Chr(Ord('A') + 2) + #$41;
end.

#000002AB
S0 =Bad
V=1
F=x
Z=A.ZUP
{
}
E
Q=1
I=A
{
S01=Next

#00000000 Quenby Software demo distribution (mkdist build writes the checksum)
#
# Each section: kind letter and product code, "=", the product name; then V (version),
# K (player files kept when a newer version replaces an older one), F (the product's
# folder under the install folder), and the commands: C copy, D delete, F folder,
# I if-exists (with E else), M Start-menu shortcut, U unpack (standard keystream),
# Z unpack (an L-kind product's own keystream).

L01=Marble Mayhem Deluxe
V=1.2
K=SCORES.DAT
K=SAVE\SLOT1.SAV
F=Marble Mayhem Deluxe
Z=A.ZUP
# Player data: the first install brings a fresh score table, a later one keeps the player's.
I=SCORES.DAT
{
}
E C=SCORES.NEW=SCORES.DAT
F=SAVE
F=
M=MARBLE.EXE=Marble Mayhem Deluxe
M=README.TXT=Marble Mayhem Deluxe Read Me

L02=Starship Quarry
V=2.0
K=PILOTS.DAT
F=Starship Quarry
Z=A.ZUP
U=MANUAL.ZUP
I=PILOTS.DAT
{
}
E
{
    C=PILOTS.NEW=PILOTS.DAT
}
M=QUARRY.EXE=Starship Quarry
M=MANUAL\INDEX.TXT=Starship Quarry Manual

S01=Marble Mayhem
V=1.0
F=Marble Mayhem
Z=A.ZUP
M=MARBLE.EXE=Marble Mayhem (Demo)

S03=Tile Tumble
V=1.1
F=Tile Tumble
Z=A.ZUP
C=ORDER.TXT=ORDER.TXT
M=TILES.EXE=Tile Tumble (Demo)
M=ORDER.TXT=How to Order Tile Tumble

1e 1e+ 0x 0b2 1__2 1_ 1.2.3 .e5 1ej 0xej 12abc 1if 2else

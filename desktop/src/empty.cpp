// keeps the library non-empty until commands land

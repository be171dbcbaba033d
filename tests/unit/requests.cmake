# requests tests (unit)

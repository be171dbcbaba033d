# logic tests (unit)

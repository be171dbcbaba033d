# device tests (unit)

# window tests (unit)

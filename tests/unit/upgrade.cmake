# upgrade tests (unit)

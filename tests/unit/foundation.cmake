# foundation tests (unit)

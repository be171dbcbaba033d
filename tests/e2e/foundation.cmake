# foundation tests (e2e)

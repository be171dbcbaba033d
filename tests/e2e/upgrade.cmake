# upgrade tests (e2e)

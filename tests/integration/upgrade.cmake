# upgrade tests (integration)

namespace ruvo::engine {}

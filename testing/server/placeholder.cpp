namespace ruvo::testing {}

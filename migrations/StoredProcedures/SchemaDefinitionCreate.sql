/*
  Schema definitions are stored as received, in "schema".definition.
  No procedure is needed to create them.
*/

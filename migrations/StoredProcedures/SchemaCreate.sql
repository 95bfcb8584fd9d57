/*
  Schemas are inserted by the service with parameterised statements.
  CREATE OR REPLACE PROCEDURE schema_create(...) is intentionally not defined.
*/

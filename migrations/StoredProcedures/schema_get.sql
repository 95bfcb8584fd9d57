-- Schemas are read with the query builder's SELECT statements.

-- A database-side reader is not used:
-- CREATE OR REPLACE FUNCTION schema_get(p_schema_id uuid) ...


CREATE TABLE IF NOT EXISTS "schema" (
    schema_id uuid NOT NULL,
    definition_id varchar(500) NOT NULL,
    definition_version varchar(5) NOT NULL,
    definition jsonb NOT NULL,
    is_active boolean NOT NULL,
    created_at timestamptz(6) NOT NULL DEFAULT now(),
    updated_at timestamptz(6) NULL,
    CONSTRAINT pk_schema PRIMARY KEY (schema_id)
);

CREATE TABLE entity_definition (
    entity_definition_id uuid NOT NULL,
    name VARCHAR(100) NOT NULL UNIQUE,
    slug VARCHAR(100) NOT NULL UNIQUE,
    keys jsonb NULL,
    filters jsonb NULL,
    is_active BOOLEAN NOT NULL,
    schema_id uuid NOT NULL,
    created_at TIMESTAMPTZ(6) NOT NULL,
    updated_at TIMESTAMPTZ(6) NULL,
    CONSTRAINT pk_entity_definition PRIMARY KEY (entity_definition_id),
    CONSTRAINT fk_entity_definition_schema FOREIGN KEY (schema_id) REFERENCES "schema"(schema_id)
);

CREATE TABLE entity_definition_reference (
    parent_entity_definition_id uuid NOT NULL,
    child_entity_definition_id uuid NOT NULL,
    property_path VARCHAR(500) NOT NULL,
    created_at TIMESTAMPTZ(6) NOT NULL,
    updated_at TIMESTAMPTZ(6) NULL,
    CONSTRAINT pk_entity_definition_references
        PRIMARY KEY (parent_entity_definition_id, child_entity_definition_id, property_path),
    CONSTRAINT fk_entity_definition_references_entity_definition_parent
        FOREIGN KEY (parent_entity_definition_id) REFERENCES entity_definition(entity_definition_id),
    CONSTRAINT fk_entity_definition_references_entity_definition_chld
        FOREIGN KEY (child_entity_definition_id) REFERENCES entity_definition(entity_definition_id)
);

-- Per-definition payload and index tables are created at run time, one pair
-- for every entity definition, so nothing below runs.
-- CREATE TABLE entity_00000000000000000000000000000000 (
--     entity_id uuid NOT NULL,
--     version_id uuid NOT NULL,
--     payload jsonb NOT NULL
-- );
/*
CREATE INDEX ix_entity_definition_schema_id ON entity_definition (schema_id);
*/

/* A tiny schema for the platform tests: one table, a generator, a procedure with a body. */
CREATE GENERATOR GEN_T;
CREATE TABLE t (
  id INTEGER NOT NULL PRIMARY KEY,
  namn VARCHAR(60) COLLATE PXW_SWEDFIN,  -- comment with ; inside
  data BLOB SUB_TYPE 0
);
COMMIT;
SET TERM ^ ;
CREATE PROCEDURE next_id RETURNS (id INTEGER) AS
BEGIN
  id = GEN_ID(GEN_T, 1); /* ; inside a comment */
  SUSPEND;
END^
SET TERM ; ^
INSERT INTO t (id, namn) VALUES (0, 'Don''t ; split');

/* A company database at schema version 1, as the update tests start from it. */
CREATE TABLE fast (
  DBVERSION INTEGER NOT NULL
);
CREATE TABLE fellog (
  NUMMER INTEGER NOT NULL,
  FELKOD INTEGER,
  DATUM DATE,
  MEDDELANDE VARCHAR(255)
);
COMMIT;
INSERT INTO fast (DBVERSION) VALUES (1);

/* Invoice-like heads and rows for the dataset layer's tests. */
CREATE GENERATOR GEN_HEAD;
SET GENERATOR GEN_HEAD TO 1000;
CREATE GENERATOR GEN_RAD;
SET GENERATOR GEN_RAD TO 5000;
CREATE GENERATOR GEN_NUMMER;

CREATE TABLE head (
  systemnr INTEGER NOT NULL PRIMARY KEY,
  levnr VARCHAR(16) NOT NULL,
  namn VARCHAR(50) COLLATE PXW_SWEDFIN,
  datum DATE,
  belopp NUMERIC(15,2),
  kurs DOUBLE PRECISION,
  kredit CHAR(1) DEFAULT 'N',
  antal INTEGER CHECK (antal IS NULL OR antal >= 0),
  notis BLOB SUB_TYPE 1,
  bild BLOB SUB_TYPE 0,
  tidpunkt TIMESTAMP,
  cbelopp COMPUTED BY (belopp * 2)
);

CREATE TABLE rad (
  sysnr INTEGER NOT NULL PRIMARY KEY,
  fakturasystem INTEGER NOT NULL REFERENCES head (systemnr),
  konto VARCHAR(6) NOT NULL,
  belopp NUMERIC(15,2),
  radtext VARCHAR(30)
);

/* Settings-like rows: a key column that is blank ('') by default. */
CREATE TABLE installning (
  grupp VARCHAR(20) NOT NULL,
  id VARCHAR(20) DEFAULT '' NOT NULL,
  data VARCHAR(20),
  PRIMARY KEY (grupp, id)
);

/* Times with tenths of a millisecond, finer than the client reads them. */
CREATE TABLE logg (
  id INTEGER NOT NULL PRIMARY KEY,
  stamp TIMESTAMP,
  klocka TIME,
  note VARCHAR(10)
);
COMMIT;

SET TERM ^ ;
/* New rows come with a temporary negative key; the database numbers them. */
CREATE TRIGGER rad_bi FOR rad BEFORE INSERT AS
BEGIN
  IF (NEW.sysnr IS NULL OR NEW.sysnr < 0) THEN
    NEW.sysnr = GEN_ID(GEN_RAD, 1);
END^
/* The change stamp only the database writes. */
CREATE TRIGGER head_biu FOR head BEFORE INSERT OR UPDATE AS
BEGIN
  NEW.tidpunkt = 'NOW';
END^
CREATE PROCEDURE nytt_nummer (nummerid VARCHAR(20)) RETURNS (nextnummer INTEGER) AS
BEGIN
  nextnummer = GEN_ID(GEN_NUMMER, 1);
END^
/* A selectable procedure that refuses a negative argument when its row is fetched. */
CREATE EXCEPTION e_fel 'Negativt värde'^
CREATE PROCEDURE p_fel (n INTEGER) RETURNS (v INTEGER) AS
BEGIN
  IF (n < 0) THEN EXCEPTION e_fel;
  v = n;
  SUSPEND;
END^
SET TERM ; ^

INSERT INTO head (systemnr, levnr, namn, datum, belopp, kurs, kredit, antal, notis) VALUES (1, 'L1', 'Åkerlund & Söner', '2024-01-15', 1250.00, 1.0, 'N', 2, 'Notis med åäö');
INSERT INTO head (systemnr, levnr, namn, datum, belopp, kurs, kredit, antal) VALUES (2, 'L2', 'Bertil AB', '2024-02-01', 99.90, 10.5, 'J', 0);
INSERT INTO head (systemnr, levnr, namn, datum, belopp) VALUES (3, 'L3', 'Östen', '2024-03-01', 10.00);
INSERT INTO head (systemnr, levnr, namn) VALUES (4, 'L4', 'Cesar');
INSERT INTO rad (sysnr, fakturasystem, konto, belopp, radtext) VALUES (11, 1, '4010', 600.00, 'Rad ett');
INSERT INTO rad (sysnr, fakturasystem, konto, belopp, radtext) VALUES (12, 1, '4020', 400.00, 'Rad två');
INSERT INTO rad (sysnr, fakturasystem, konto, belopp, radtext) VALUES (21, 2, '5010', 79.92, NULL);
INSERT INTO logg (id, stamp, klocka, note) VALUES (1, '2024-01-01 10:00:00.1234', '23:59:59.9995', 'a');
INSERT INTO logg (id, stamp, klocka, note) VALUES (2, '2024-01-01 10:00:00.5678', '12:00:00.0001', 'b');

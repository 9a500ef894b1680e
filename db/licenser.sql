/*
  The system database licenser.fdb: the companies of the installation, its users and their
  rights per company, the administrative log, the client/server compatibility table, the
  installation's own settings and the application server's login table.

  Created with page size 4096 and default character set WIN1252 (see fb::createDatabase).
  Yes/no columns hold 'J' or 'N'; they are VARCHAR(1), since Qt's Firebird driver attaches with
  UTF8 and would read a CHAR(1) of this single-byte character set with trailing blanks.

  Rights: every login may read these tables (the application server's providers read them under
  the signed-in user's own database login), but only the database's administrator writes them:
  the companies, the users and their rights, the compatibility table and the installation's
  settings decide who may open what, so the program's administration writes them as SYSDBA,
  with the password the administrator gives. The server's login table is read by no login but
  the embedded engine's privileged connection. On a Firebird server that table stays empty: the
  engine checks each user's own login.
*/

/* Companies. DATABAS is the file name of the company database, in the folder of this file. */
CREATE TABLE companies (
  GUID       VARCHAR(100) NOT NULL,
  NAME       VARCHAR(30) NOT NULL COLLATE PXW_SWEDFIN,
  DATABAS    VARCHAR(30) NOT NULL,
  EXTRA1     VARCHAR(128),
  ERPSYSTEM  INTEGER DEFAULT 0 NOT NULL,
  CONSTRAINT pk_companies PRIMARY KEY (GUID)
);
/* Company names are unique regardless of letter case. */
CREATE UNIQUE INDEX ux_companies_name ON companies COMPUTED BY (UPPER(NAME));

/* Users of the installation. TYP 0 = ordinary user. */
CREATE TABLE users (
  TYP     INTEGER DEFAULT 0 NOT NULL,
  USERID  VARCHAR(16) NOT NULL,
  NAMN    VARCHAR(30) COLLATE PXW_SWEDFIN,
  AKTIV   VARCHAR(1) DEFAULT 'J',
  EPOST   VARCHAR(200),
  CONSTRAINT pk_users PRIMARY KEY (TYP, USERID)
);

/* A user's rights in one company (GUID = companies.GUID). */
CREATE TABLE usersettings (
  USERID        VARCHAR(16) NOT NULL,
  GUID          VARCHAR(100) NOT NULL,
  ATTEST        VARCHAR(1) DEFAULT 'J',
  SCANNING      VARCHAR(1) DEFAULT 'J',
  OVERFORING    VARCHAR(1) DEFAULT 'J',
  ADMINISTATOR  VARCHAR(1) DEFAULT 'J',
  AKTIV         VARCHAR(1) DEFAULT 'J',
  KONTERING     VARCHAR(1) DEFAULT 'J',
  OBJEKT1       VARCHAR(16),
  OBJEKT2       VARCHAR(16),
  ATTESTBELOPP  DOUBLE PRECISION DEFAULT 0,
  EPOST         VARCHAR(200),
  EPOSTATTEST   VARCHAR(1) DEFAULT 'N',
  ALLAFAKTUROR  VARCHAR(1) DEFAULT 'J',
  FAKTURAARKIV  VARCHAR(1) DEFAULT 'J',
  CONSTRAINT pk_usersettings PRIMARY KEY (USERID, GUID)
);
CREATE INDEX ix_usersettings_guid ON usersettings (GUID);

/* Administrative log; every row gets a new GUID as text, braces included. */
CREATE TABLE log (
  GUID      VARCHAR(100) NOT NULL,
  TIDPUNKT  TIMESTAMP NOT NULL,
  USERID    VARCHAR(16) NOT NULL,
  RUTIN     VARCHAR(30) NOT NULL,
  ATGARD    VARCHAR(30),
  LOGGNING  VARCHAR(100),
  CONSTRAINT pk_log PRIMARY KEY (GUID)
);
CREATE DESCENDING INDEX ix_log_tidpunkt ON log (TIDPUNKT);

/* Allowed client and server builds per schema version of a company database. */
CREATE TABLE klientkontroll (
  PRODUKT    VARCHAR(30) NOT NULL,
  DATABAS    INTEGER NOT NULL,
  KLIENTMIN  INTEGER DEFAULT 0 NOT NULL,
  KLIENTMAX  INTEGER DEFAULT 0 NOT NULL,
  SERVERMIN  INTEGER DEFAULT 0 NOT NULL,
  SERVERMAX  INTEGER DEFAULT 0 NOT NULL,
  CONSTRAINT pk_klientkontroll PRIMARY KEY (PRODUKT, DATABAS)
);

/* Settings of the installation, keyed by group, id and user (two spaces: not a user's own). */
CREATE TABLE defaults (
  GRUPP       VARCHAR(50) NOT NULL,
  ID          VARCHAR(50) DEFAULT '' NOT NULL,
  USERID      VARCHAR(16) DEFAULT '  ' NOT NULL,
  DATA        VARCHAR(50),
  TEXTER      VARCHAR(1024),
  DATABINARY  BLOB SUB_TYPE 0,
  CONSTRAINT pk_defaults PRIMARY KEY (GRUPP, ID, USERID)
);

/* Schema version of this database. */
CREATE TABLE fast (
  DBVERSION  INTEGER NOT NULL
);

/* The installation's customer number. */
CREATE TABLE instans (
  SERIALNO  VARCHAR(30)
);

/*
  The application server's logins: PBKDF2-HMAC-SHA256 of the password with a random salt.
  Salt and hash are stored as hexadecimal text; the iteration count per row lets a later
  build raise it for new passwords while old hashes still verify.
*/
CREATE TABLE serverlogins (
  USERID      VARCHAR(31) NOT NULL,
  ALGORITHM   VARCHAR(20) DEFAULT 'PBKDF2-SHA256' NOT NULL,
  ITERATIONS  INTEGER NOT NULL,
  SALT        VARCHAR(64) NOT NULL,
  HASH        VARCHAR(128) NOT NULL,
  CHANGED     TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,
  CONSTRAINT pk_serverlogins PRIMARY KEY (USERID)
);

COMMIT;

GRANT SELECT ON companies TO PUBLIC;
GRANT SELECT ON users TO PUBLIC;
GRANT SELECT ON usersettings TO PUBLIC;
GRANT SELECT ON log TO PUBLIC;
GRANT SELECT ON klientkontroll TO PUBLIC;
GRANT SELECT ON defaults TO PUBLIC;
GRANT SELECT ON fast TO PUBLIC;
GRANT SELECT ON instans TO PUBLIC;

INSERT INTO fast (DBVERSION) VALUES (2);

/*
  Compatibility of the first release: company databases of schema versions 1 to 8 with client
  and server builds from 1 on. A build above KLIENTMAX counts as newer than any known build and is
  let through; the table-version service replaces these rows after the first login.
*/
INSERT INTO klientkontroll (PRODUKT, DATABAS, KLIENTMIN, KLIENTMAX, SERVERMIN, SERVERMAX)
  VALUES ('norvika', 1, 1, 1, 1, 1);
INSERT INTO klientkontroll (PRODUKT, DATABAS, KLIENTMIN, KLIENTMAX, SERVERMIN, SERVERMAX)
  VALUES ('norvika', 2, 1, 1, 1, 1);
INSERT INTO klientkontroll (PRODUKT, DATABAS, KLIENTMIN, KLIENTMAX, SERVERMIN, SERVERMAX)
  VALUES ('norvika', 3, 1, 1, 1, 1);
INSERT INTO klientkontroll (PRODUKT, DATABAS, KLIENTMIN, KLIENTMAX, SERVERMIN, SERVERMAX)
  VALUES ('norvika', 4, 1, 1, 1, 1);
INSERT INTO klientkontroll (PRODUKT, DATABAS, KLIENTMIN, KLIENTMAX, SERVERMIN, SERVERMAX)
  VALUES ('norvika', 5, 1, 1, 1, 1);
INSERT INTO klientkontroll (PRODUKT, DATABAS, KLIENTMIN, KLIENTMAX, SERVERMIN, SERVERMAX)
  VALUES ('norvika', 6, 1, 1, 1, 1);
INSERT INTO klientkontroll (PRODUKT, DATABAS, KLIENTMIN, KLIENTMAX, SERVERMIN, SERVERMAX)
  VALUES ('norvika', 7, 1, 1, 1, 1);
INSERT INTO klientkontroll (PRODUKT, DATABAS, KLIENTMIN, KLIENTMAX, SERVERMIN, SERVERMAX)
  VALUES ('norvika', 8, 1, 1, 1, 1);

/*
  Norvika company database.

  The program creates the database itself (page size 4096, default character set WIN1252) and
  then runs this script statement by statement, so the script holds no CREATE DATABASE. Later
  schema changes are versioned scripts in update.xml; the version this script builds is the
  value seeded into fast.DBVERSION at the end and must equal the newest version of update.xml.

  Conventions
  - Yes/no columns hold 'J' or 'N'. They are VARCHAR(1), not CHAR(1): Qt's Firebird driver
    attaches with UTF8 and reads a CHAR(1) of this single-byte character set as 'J' followed by
    three blanks. Readers compare without regard to case, so no check rejects a lower-case
    letter.
  - Status columns hold the name of the program's state enumeration as text (psNew, psReceived,
    psGodkand, psAttest, psReady, psUpdated, psMakulerad, psVilande, psImporterad, psUnkown).
  - Rows that the program inserts with a temporary negative key (pictures, coding rows, notes,
    texts, staging rows) get their permanent key here, on insert.
  - Names that users sort by carry the Swedish collation, so Å, Ä and Ö sort after Z.
  - There are no foreign key constraints: the program writes a new invoice's head and child
    rows in one apply and renumbers temporary keys on the client; deleting an invoice removes
    its child rows through a trigger instead.
*/

CREATE EXCEPTION E_NORVIKA 'Fel i företagsdatabasen';

/* ------------------------------------------------------------------------------------------
   Domains
   ------------------------------------------------------------------------------------------ */

CREATE DOMAIN D_JN AS VARCHAR(1);
CREATE DOMAIN D_STATUS AS VARCHAR(16);
CREATE DOMAIN D_BELOPP AS DOUBLE PRECISION;
-- Account numbers travel from the chart of accounts (16 characters) into suppliers, coding
-- rows and templates; one width everywhere keeps a long account from failing a save.
CREATE DOMAIN D_KONTO AS VARCHAR(16);
CREATE DOMAIN D_OBJEKT AS VARCHAR(16);
CREATE DOMAIN D_LEVNR AS VARCHAR(16);
-- Approver lists: user ids, each followed by ';'.
CREATE DOMAIN D_ATTESTLISTA AS VARCHAR(1024);

/* ------------------------------------------------------------------------------------------
   Generators for keys the database assigns
   ------------------------------------------------------------------------------------------ */

CREATE SEQUENCE GEN_BILDER;
CREATE SEQUENCE GEN_LEVTRANSAR;
CREATE SEQUENCE GEN_NOTERINGAR;
CREATE SEQUENCE GEN_TEXTER;
CREATE SEQUENCE GEN_IMPORT;

/* ------------------------------------------------------------------------------------------
   Schema version, update errors, numbering series
   ------------------------------------------------------------------------------------------ */

-- Exactly one row: the schema version this database is at.
CREATE TABLE fast (
  DBVERSION INTEGER NOT NULL,
  CONSTRAINT PK_FAST PRIMARY KEY (DBVERSION)
);

-- Update scripts that failed, one row per version; cleared when the version runs again.
CREATE TABLE fellog (
  NUMMER INTEGER NOT NULL,
  FELKOD INTEGER DEFAULT 0,
  DATUM DATE,
  MEDDELANDE VARCHAR(255),
  CONSTRAINT PK_FELLOG PRIMARY KEY (NUMMER)
);

-- Numbering series (invoice running numbers, template numbers). NUMMER is the last number
-- handed out; NYTT_NUMMER draws the next one.
CREATE TABLE nummer (
  ID VARCHAR(30) NOT NULL,
  NUMMER INTEGER DEFAULT 0 NOT NULL,
  CONSTRAINT PK_NUMMER PRIMARY KEY (ID)
);

/* ------------------------------------------------------------------------------------------
   Settings
   ------------------------------------------------------------------------------------------ */

-- Company-wide rows carry two blanks in USERID; a group-wide row carries a blank ID.
CREATE TABLE defaults (
  GRUPP VARCHAR(50) NOT NULL,
  ID VARCHAR(50) DEFAULT '' NOT NULL,
  USERID VARCHAR(16) DEFAULT '  ' NOT NULL,
  DATA VARCHAR(50),
  TEXTER VARCHAR(1024),
  DATABINARY BLOB SUB_TYPE BINARY,
  CONSTRAINT PK_DEFAULTS PRIMARY KEY (GRUPP, ID, USERID)
);

-- Favourite accounts (TYP 19); a blank USERID holds for the whole company.
CREATE TABLE favoriter (
  TYP INTEGER NOT NULL,
  ID VARCHAR(16) NOT NULL,
  USERID VARCHAR(16) DEFAULT '' NOT NULL,
  CONSTRAINT PK_FAVORITER PRIMARY KEY (TYP, ID, USERID)
);

CREATE TABLE texter (
  SYSTEMNR INTEGER NOT NULL,
  TYP INTEGER,
  BENAMNING VARCHAR(30) COLLATE PXW_SWEDFIN,
  EGENSKAP INTEGER,
  CONSTRAINT PK_TEXTER PRIMARY KEY (SYSTEMNR)
);

/* ------------------------------------------------------------------------------------------
   Users of the company and their substitutes
   ------------------------------------------------------------------------------------------ */

-- ADMINISTATOR is spelt so on purpose: every reader uses that name.
CREATE TABLE users (
  USERID VARCHAR(6) NOT NULL,
  NAMN VARCHAR(30) NOT NULL COLLATE PXW_SWEDFIN,
  ATTESTBELOPP D_BELOPP DEFAULT 0,
  EPOST VARCHAR(200),
  EPOSTATTEST D_JN DEFAULT 'N',
  ATTEST D_JN DEFAULT 'J',
  SCANNING D_JN DEFAULT 'N',
  OVERFORING D_JN DEFAULT 'N',
  ADMINISTATOR D_JN DEFAULT 'N' NOT NULL,
  AKTIV D_JN DEFAULT 'J' NOT NULL,
  KONTERING D_JN DEFAULT 'N' NOT NULL,
  ALLAFAKTUROR D_JN DEFAULT 'N',
  FAKTURAARKIV D_JN DEFAULT 'N',
  OBJEKT1 D_OBJEKT,
  OBJEKT2 D_OBJEKT,
  KEYCODE VARCHAR(255),
  CONSTRAINT PK_USERS PRIMARY KEY (USERID)
);

-- While ORDINARIE is away (STARTTID to SLUTTID, both included) approval mails go to VIKARIE.
CREATE TABLE vikarie (
  ORDINARIE VARCHAR(16) NOT NULL,
  VIKARIE VARCHAR(16) NOT NULL,
  STARTTID TIMESTAMP NOT NULL,
  SLUTTID TIMESTAMP,
  CONSTRAINT PK_VIKARIE PRIMARY KEY (ORDINARIE, VIKARIE, STARTTID)
);

/* ------------------------------------------------------------------------------------------
   Master data from the accounting system
   ------------------------------------------------------------------------------------------ */

CREATE TABLE bokyear (
  ID VARCHAR(16) NOT NULL,
  STARTTID DATE,
  SLUTTID DATE,
  CONSTRAINT PK_BOKYEAR PRIMARY KEY (ID)
);

CREATE TABLE konto (
  YEARID VARCHAR(16) NOT NULL,
  NUMMER D_KONTO NOT NULL,
  BENAMNING VARCHAR(60) COLLATE PXW_SWEDFIN,
  CONSTRAINT PK_KONTO PRIMARY KEY (YEARID, NUMMER)
);

-- TYP 1 and 2: cost objects of dimension 1 and 2 (YEARID '.' = every year). TYP 101 and 102:
-- the default approvers of the object with the same NUMMER (YEARID '@').
CREATE TABLE objekt (
  TYP INTEGER NOT NULL,
  NUMMER D_OBJEKT NOT NULL,
  YEARID VARCHAR(16) NOT NULL,
  BENAMNING VARCHAR(80) COLLATE PXW_SWEDFIN,
  AKTIV D_JN DEFAULT 'J',
  ATTEST1 D_ATTESTLISTA,
  ATTEST2 D_ATTESTLISTA,
  CONSTRAINT PK_OBJEKT PRIMARY KEY (TYP, NUMMER, YEARID)
);

CREATE TABLE betvillkor (
  BETVILLK VARCHAR(8) NOT NULL,
  TEXT VARCHAR(30) COLLATE PXW_SWEDFIN,
  DAGAR INTEGER DEFAULT 0,
  CONSTRAINT PK_BETVILLKOR PRIMARY KEY (BETVILLK)
);

-- RATEBUY and RATESELL are the rates per unit; the database keeps them from BUY, SELL, ENHET.
CREATE TABLE valuta (
  KOD VARCHAR(3) NOT NULL,
  ENHET INTEGER DEFAULT 1,
  BUY DOUBLE PRECISION,
  SELL DOUBLE PRECISION,
  RATEBUY DOUBLE PRECISION,
  RATESELL DOUBLE PRECISION,
  CONSTRAINT PK_VALUTA PRIMARY KEY (KOD)
);

-- RADERAD 'J': the accounting system no longer holds the supplier, but invoices refer to it.
CREATE TABLE leverantorer (
  LEVNR D_LEVNR NOT NULL,
  NAMN VARCHAR(50) COLLATE PXW_SWEDFIN,
  ADRESS1 VARCHAR(50),
  ADRESS2 VARCHAR(50),
  ADRESS3 VARCHAR(50),
  POSTNR VARCHAR(16),
  ORT VARCHAR(50) COLLATE PXW_SWEDFIN,
  LAND VARCHAR(50),
  RADERAD D_JN DEFAULT 'N',
  VALUTA VARCHAR(3) DEFAULT 'SEK',
  BETVILLK VARCHAR(8) DEFAULT '' NOT NULL,
  KONTO D_KONTO,
  KONTOKOST D_KONTO,
  ATTEST1 D_ATTESTLISTA,
  ATTEST2 D_ATTESTLISTA,
  AUTHORISED INTEGER DEFAULT 0,
  BANKGIRO VARCHAR(16),
  PLUSGIRO VARCHAR(16),
  MALL INTEGER DEFAULT 0,
  VATNO VARCHAR(16),
  ORGNR VARCHAR(16),
  LEVNYCKEL VARCHAR(16),
  CONSTRAINT PK_LEVERANTORER PRIMARY KEY (LEVNR)
);

/* ------------------------------------------------------------------------------------------
   Coding templates
   ------------------------------------------------------------------------------------------ */

CREATE TABLE mallar (
  NUMMER INTEGER NOT NULL,
  BENAMNING VARCHAR(30) NOT NULL COLLATE PXW_SWEDFIN,
  BESKRIVNING VARCHAR(256),
  EXTERNID VARCHAR(20),
  CONSTRAINT PK_MALLAR PRIMARY KEY (NUMMER)
);

-- Row keys come from the editing session's counter (negative) or the imported file's row
-- index, so they are unique only within their template.
CREATE TABLE mallrader (
  MALL INTEGER NOT NULL,
  RADNUMMER INTEGER NOT NULL,
  KONTO D_KONTO NOT NULL,
  OBJEKT1 D_OBJEKT,
  OBJEKT2 D_OBJEKT,
  FORMEL VARCHAR(256),
  CONSTRAINT PK_MALLRADER PRIMARY KEY (MALL, RADNUMMER)
);

/* ------------------------------------------------------------------------------------------
   Invoices
   ------------------------------------------------------------------------------------------ */

-- SYSTEMNR comes from the series SYSLEVFAKTURA. TIDPUNKT is the change stamp that the save's
-- concurrency check compares; only the trigger writes it. VBELOPP, VMOMS (invoice currency)
-- and CBELOPP, CMOMS (home currency) are the amounts signed negative for a credit note; the
-- trigger keeps them. ATTEST1/ATTEST2 receive the company's default approver lists.
CREATE TABLE levfakturor (
  SYSTEMNR INTEGER NOT NULL,
  ID D_LEVNR NOT NULL,
  TIDPUNKT TIMESTAMP,
  OBJEKT1 D_OBJEKT,
  OBJEKT2 D_OBJEKT,
  DATUM TIMESTAMP,
  DUEDATUM TIMESTAMP,
  BELOPP D_BELOPP,
  MOMS D_BELOPP,
  VALUTA VARCHAR(3) DEFAULT 'SEK',
  VALUTAKURS DOUBLE PRECISION DEFAULT 1,
  OCR VARCHAR(25),
  LEVFAKTNR VARCHAR(25),
  STATUS D_STATUS,
  DOKNR VARCHAR(16),
  EXTRASTATUS INTEGER DEFAULT 0,
  KREDIT D_JN DEFAULT 'N',
  KREDITNUMMER INTEGER DEFAULT 0,
  AUTHORISED INTEGER DEFAULT 0,
  REFNR VARCHAR(16),
  MALL INTEGER DEFAULT 0,
  NOTIS VARCHAR(1024),
  NOTISPOS VARCHAR(16),
  FILNAMN VARCHAR(50),
  PAYBLOCK D_JN DEFAULT 'N',
  ATTEST1 D_ATTESTLISTA,
  ATTEST2 D_ATTESTLISTA,
  KONTOSTATUS VARCHAR(16),
  INFOCODE INTEGER DEFAULT 0,
  VBELOPP D_BELOPP,
  VMOMS D_BELOPP,
  CBELOPP D_BELOPP,
  CMOMS D_BELOPP,
  CONSTRAINT PK_LEVFAKTUROR PRIMARY KEY (SYSTEMNR)
);

-- Coding rows. BELOPP is in the invoice currency, DEBET/KREDIT in the home currency;
-- USERID/TIDPUNKT sign the row. The PERIOD* columns describe an accrual of the row.
CREATE TABLE levtransar (
  SYSNR INTEGER NOT NULL,
  FAKTURASYSTEM INTEGER NOT NULL,
  KONTO D_KONTO NOT NULL,
  INFO VARCHAR(60),
  OBJEKT1 D_OBJEKT,
  OBJEKT2 D_OBJEKT,
  BELOPP D_BELOPP,
  DEBET D_BELOPP,
  KREDIT D_BELOPP,
  EXCHANGERATE DOUBLE PRECISION,
  USERID VARCHAR(6),
  TIDPUNKT TIMESTAMP,
  PERIODID VARCHAR(16),
  PERIODDATUM DATE,
  PERIODANTAL INTEGER,
  PERIODVERSERIE VARCHAR(16),
  PERIODTEXT VARCHAR(60),
  PERIODNAMN VARCHAR(60),
  PERIODKONTO D_KONTO,
  PERIODOBJEKT1 D_OBJEKT,
  PERIODOBJEKT2 D_OBJEKT,
  FROMDOCNO VARCHAR(16),
  FROMDOCROW VARCHAR(16),
  CONSTRAINT PK_LEVTRANSAR PRIMARY KEY (SYSNR)
);

-- Approval rows, at most one per user, invoice and type. 1001/1002 pending approval of
-- level 1/2; 1/2 done; 10 automatic; 101 registered; 102 imported; 103 transferred;
-- 105 state changed; 220-222 dormant; 230-232 voided. KEYCODE seals the row.
CREATE TABLE attest (
  USERID VARCHAR(6) NOT NULL,
  INVOICEID INTEGER NOT NULL,
  TYP INTEGER NOT NULL,
  TIDPUNKT TIMESTAMP NOT NULL,
  KEYCODE VARCHAR(255),
  NOTERING VARCHAR(256),
  CONSTRAINT PK_ATTEST PRIMARY KEY (USERID, INVOICEID, TYP)
);

CREATE TABLE noteringar (
  SYSNR INTEGER NOT NULL,
  FAKTURASYS INTEGER NOT NULL,
  USERID VARCHAR(16) NOT NULL,
  TIDPUNKT TIMESTAMP NOT NULL,
  SUBJECT VARCHAR(256),
  BODY VARCHAR(1024),
  CONSTRAINT PK_NOTERINGAR PRIMARY KEY (SYSNR)
);

-- One row per mail sent: TYP 0 approval mail waiting for an answer, 1/2 answered with an
-- approval of that level, 3 reminder. Header and body of answers come from arbitrary mail
-- programs, so they are stored as UTF8 rather than in the database's single-byte set.
CREATE TABLE epost (
  GUID VARCHAR(100) NOT NULL,
  FAKTSYSTEMNR INTEGER,
  SKICKAT TIMESTAMP,
  TYP INTEGER DEFAULT 0,
  USERID VARCHAR(16),
  EPOST VARCHAR(100),
  MOTTAGET TIMESTAMP,
  HEADER BLOB SUB_TYPE TEXT CHARACTER SET UTF8,
  STATUS D_STATUS,
  BODY BLOB SUB_TYPE TEXT CHARACTER SET UTF8,
  SUBJECT VARCHAR(200),
  EPOSTTYP INTEGER DEFAULT 0,
  -- The Message-ID the mail went out with (no angle brackets): an answer must refer to it.
  MESSAGEID VARCHAR(255),
  CONSTRAINT PK_EPOST PRIMARY KEY (GUID)
);

/* ------------------------------------------------------------------------------------------
   Page pictures and the staging table of interpreted invoices
   ------------------------------------------------------------------------------------------ */

-- ID is the invoice's SYSTEMNR as text, or one blank while the picture belongs to no invoice.
-- SIDOR > 0: PDF holds the document and JPEG a rendering of its first page.
CREATE TABLE bilder (
  SYSTEMNR INTEGER NOT NULL,
  SIDA INTEGER DEFAULT 1,
  BATCHGUID VARCHAR(100),
  ID VARCHAR(16) DEFAULT ' ',
  TIDPUNKT TIMESTAMP,
  MINIATURE BLOB SUB_TYPE BINARY,
  LEVNR D_LEVNR,
  PDF BLOB SUB_TYPE BINARY,
  JPEG BLOB SUB_TYPE BINARY,
  STATUS D_STATUS DEFAULT 'psNew',
  PDFSYSTEMNR INTEGER,
  EPOST VARCHAR(50),
  SIDOR INTEGER DEFAULT 0,
  FILNAMN VARCHAR(50),
  -- The row's version, moved by the database on every change (trigger BILDER_BU). A save of a
  -- page compares it, so a page another user rotated or cropped since it was read is refused
  -- instead of overwritten, although the picture columns themselves are never compared.
  RADVERSION INTEGER DEFAULT 0,
  CONSTRAINT PK_BILDER PRIMARY KEY (SYSTEMNR)
);

-- A fetched PDF/XML pair of the interpretation service, waiting to be imported.
CREATE TABLE import (
  SYSTEMNR INTEGER NOT NULL,
  FILENAME VARCHAR(255),
  XMLDATA BLOB SUB_TYPE BINARY,
  PDF BLOB SUB_TYPE BINARY,
  PDFFILENAME VARCHAR(255),
  CONSTRAINT PK_IMPORT PRIMARY KEY (SYSTEMNR)
);

/* ------------------------------------------------------------------------------------------
   Indexes for the lists and lookups
   ------------------------------------------------------------------------------------------ */

CREATE DESCENDING INDEX IX_LEVFAKTUROR_SYSTEMNR_DESC ON levfakturor (SYSTEMNR);
CREATE INDEX IX_LEVFAKTUROR_STATUS ON levfakturor (STATUS);
CREATE INDEX IX_LEVFAKTUROR_ID ON levfakturor (ID);
CREATE INDEX IX_LEVFAKTUROR_DATUM ON levfakturor (DATUM);
CREATE INDEX IX_LEVFAKTUROR_DOKNR ON levfakturor (DOKNR);
CREATE INDEX IX_LEVFAKTUROR_KREDITNUMMER ON levfakturor (KREDITNUMMER);

CREATE INDEX IX_LEVTRANSAR_FAKTURASYSTEM ON levtransar (FAKTURASYSTEM);
CREATE INDEX IX_LEVTRANSAR_KONTO ON levtransar (KONTO);
CREATE INDEX IX_LEVTRANSAR_OBJEKT1 ON levtransar (OBJEKT1);
CREATE INDEX IX_LEVTRANSAR_OBJEKT2 ON levtransar (OBJEKT2);
CREATE INDEX IX_LEVTRANSAR_FROMDOCNO ON levtransar (FROMDOCNO);

CREATE INDEX IX_ATTEST_INVOICE_TYP ON attest (INVOICEID, TYP);
CREATE INDEX IX_ATTEST_TYP ON attest (TYP);

CREATE INDEX IX_NOTERINGAR_FAKTURASYS ON noteringar (FAKTURASYS);

CREATE INDEX IX_EPOST_FAKTSYSTEMNR ON epost (FAKTSYSTEMNR);
CREATE INDEX IX_EPOST_USERID ON epost (USERID);

CREATE INDEX IX_BILDER_STATUS ON bilder (STATUS);
CREATE INDEX IX_BILDER_ID ON bilder (ID);
CREATE INDEX IX_BILDER_LEVNR ON bilder (LEVNR);
CREATE INDEX IX_BILDER_BATCHGUID ON bilder (BATCHGUID);

CREATE INDEX IX_IMPORT_PDFFILENAME ON import (PDFFILENAME);
CREATE INDEX IX_IMPORT_FILENAME ON import (FILENAME);

CREATE INDEX IX_LEVERANTORER_LEVNYCKEL ON leverantorer (LEVNYCKEL);
CREATE INDEX IX_LEVERANTORER_NAMN ON leverantorer (NAMN);

CREATE INDEX IX_KONTO_NUMMER ON konto (NUMMER);
CREATE INDEX IX_OBJEKT_YEARID ON objekt (YEARID);
CREATE INDEX IX_BOKYEAR_STARTTID ON bokyear (STARTTID);
CREATE INDEX IX_BOKYEAR_SLUTTID ON bokyear (SLUTTID);

-- User ids are unique without regard to letter case.
CREATE UNIQUE INDEX UX_USERS_USERID_UPPER ON users COMPUTED BY (UPPER(USERID));

CREATE INDEX IX_TEXTER_TYP ON texter (TYP);

COMMIT;

/* ------------------------------------------------------------------------------------------
   Triggers
   ------------------------------------------------------------------------------------------ */

SET TERM ^ ;

CREATE TRIGGER FAST_BI FOR fast ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (EXISTS (SELECT 1 FROM fast)) THEN
    EXCEPTION E_NORVIKA 'Tabellen fast får bara ha en rad.';
END^

-- The change stamp moves forward on every write, also when two writes fall in the same
-- millisecond, so a concurrent change can never go unnoticed.
CREATE TRIGGER LEVFAKTUROR_BIU FOR levfakturor ACTIVE BEFORE INSERT OR UPDATE POSITION 0
AS
DECLARE VARIABLE tecken DOUBLE PRECISION;
DECLARE VARIABLE kurs DOUBLE PRECISION;
BEGIN
  NEW.TIDPUNKT = CURRENT_TIMESTAMP;
  IF (UPDATING) THEN
    IF (OLD.TIDPUNKT IS NOT NULL AND NEW.TIDPUNKT <= OLD.TIDPUNKT) THEN
      NEW.TIDPUNKT = DATEADD(1 MILLISECOND TO OLD.TIDPUNKT);

  -- Only the date of these columns is used; a time part would put an invoice dated on the
  -- last day of a fiscal year outside that year.
  IF (NEW.DATUM IS NOT NULL) THEN
    NEW.DATUM = CAST(CAST(NEW.DATUM AS DATE) AS TIMESTAMP);
  IF (NEW.DUEDATUM IS NOT NULL) THEN
    NEW.DUEDATUM = CAST(CAST(NEW.DUEDATUM AS DATE) AS TIMESTAMP);

  -- A missing discretion flag would hide the invoice from every ordinary user.
  IF (NEW.AUTHORISED IS NULL) THEN NEW.AUTHORISED = 0;
  IF (NEW.EXTRASTATUS IS NULL) THEN NEW.EXTRASTATUS = 0;
  IF (NEW.KREDIT IS NULL) THEN NEW.KREDIT = 'N';
  IF (NEW.PAYBLOCK IS NULL) THEN NEW.PAYBLOCK = 'N';

  tecken = 1;
  IF (UPPER(NEW.KREDIT) = 'J') THEN tecken = -1;
  kurs = COALESCE(NEW.VALUTAKURS, 0);
  IF (kurs = 0) THEN kurs = 1;
  NEW.VBELOPP = NEW.BELOPP * tecken;
  NEW.VMOMS = NEW.MOMS * tecken;
  NEW.CBELOPP = ROUND(NEW.BELOPP * kurs, 2) * tecken;
  NEW.CMOMS = ROUND(NEW.MOMS * kurs, 2) * tecken;
END^

-- An invoice's coding rows, approval rows, notes and mail log belong to it alone. Its pictures
-- stay: they are the scanned originals, and the cleanup removes orphaned pictures itself.
CREATE TRIGGER LEVFAKTUROR_AD FOR levfakturor ACTIVE AFTER DELETE POSITION 0
AS
BEGIN
  DELETE FROM levtransar WHERE FAKTURASYSTEM = OLD.SYSTEMNR;
  DELETE FROM attest WHERE INVOICEID = OLD.SYSTEMNR;
  DELETE FROM noteringar WHERE FAKTURASYS = OLD.SYSTEMNR;
  DELETE FROM epost WHERE FAKTSYSTEMNR = OLD.SYSTEMNR;
END^

-- Keys: a temporary (zero or negative) key becomes the next generator value; a positive key
-- given by the caller is kept and the generator moved past it.
CREATE TRIGGER LEVTRANSAR_BI FOR levtransar ACTIVE BEFORE INSERT POSITION 0
AS
DECLARE VARIABLE x BIGINT;
BEGIN
  IF (NEW.SYSNR IS NULL OR NEW.SYSNR < 1) THEN NEW.SYSNR = GEN_ID(GEN_LEVTRANSAR, 1);
  ELSE IF (NEW.SYSNR > GEN_ID(GEN_LEVTRANSAR, 0)) THEN x = GEN_ID(GEN_LEVTRANSAR, NEW.SYSNR - GEN_ID(GEN_LEVTRANSAR, 0));
END^

CREATE TRIGGER NOTERINGAR_BI FOR noteringar ACTIVE BEFORE INSERT POSITION 0
AS
DECLARE VARIABLE x BIGINT;
BEGIN
  IF (NEW.SYSNR IS NULL OR NEW.SYSNR < 1) THEN NEW.SYSNR = GEN_ID(GEN_NOTERINGAR, 1);
  ELSE IF (NEW.SYSNR > GEN_ID(GEN_NOTERINGAR, 0)) THEN x = GEN_ID(GEN_NOTERINGAR, NEW.SYSNR - GEN_ID(GEN_NOTERINGAR, 0));
END^

CREATE TRIGGER TEXTER_BI FOR texter ACTIVE BEFORE INSERT POSITION 0
AS
DECLARE VARIABLE x BIGINT;
BEGIN
  IF (NEW.SYSTEMNR IS NULL OR NEW.SYSTEMNR < 1) THEN NEW.SYSTEMNR = GEN_ID(GEN_TEXTER, 1);
  ELSE IF (NEW.SYSTEMNR > GEN_ID(GEN_TEXTER, 0)) THEN x = GEN_ID(GEN_TEXTER, NEW.SYSTEMNR - GEN_ID(GEN_TEXTER, 0));
END^

CREATE TRIGGER IMPORT_BI FOR import ACTIVE BEFORE INSERT POSITION 0
AS
DECLARE VARIABLE x BIGINT;
BEGIN
  IF (NEW.SYSTEMNR IS NULL OR NEW.SYSTEMNR < 1) THEN NEW.SYSTEMNR = GEN_ID(GEN_IMPORT, 1);
  ELSE IF (NEW.SYSTEMNR > GEN_ID(GEN_IMPORT, 0)) THEN x = GEN_ID(GEN_IMPORT, NEW.SYSTEMNR - GEN_ID(GEN_IMPORT, 0));
END^

-- Pictures also get the time they were stored and the defaults of a new, unregistered page.
CREATE TRIGGER BILDER_BI FOR bilder ACTIVE BEFORE INSERT POSITION 0
AS
DECLARE VARIABLE x BIGINT;
BEGIN
  IF (NEW.SYSTEMNR IS NULL OR NEW.SYSTEMNR < 1) THEN NEW.SYSTEMNR = GEN_ID(GEN_BILDER, 1);
  ELSE IF (NEW.SYSTEMNR > GEN_ID(GEN_BILDER, 0)) THEN x = GEN_ID(GEN_BILDER, NEW.SYSTEMNR - GEN_ID(GEN_BILDER, 0));
  NEW.TIDPUNKT = CURRENT_TIMESTAMP;
  IF (NEW.ID IS NULL) THEN NEW.ID = ' ';
  IF (NEW.SIDA IS NULL) THEN NEW.SIDA = 1;
  IF (NEW.SIDOR IS NULL) THEN NEW.SIDOR = 0;
  IF (NEW.STATUS IS NULL) THEN NEW.STATUS = 'psNew';
END^

-- Every change of a page moves its version, whatever the writer sent.
CREATE TRIGGER BILDER_BU FOR bilder ACTIVE BEFORE UPDATE POSITION 0
AS
BEGIN
  NEW.RADVERSION = COALESCE(OLD.RADVERSION, 0) + 1;
END^

-- The mail log selects rows by TYP and EPOSTTYP; a row written without them must still match 0.
CREATE TRIGGER EPOST_BIU FOR epost ACTIVE BEFORE INSERT OR UPDATE POSITION 0
AS
BEGIN
  IF (NEW.TYP IS NULL) THEN NEW.TYP = 0;
  IF (NEW.EPOSTTYP IS NULL) THEN NEW.EPOSTTYP = 0;
END^

CREATE TRIGGER VALUTA_BIU FOR valuta ACTIVE BEFORE INSERT OR UPDATE POSITION 0
AS
DECLARE VARIABLE enhet INTEGER;
BEGIN
  enhet = COALESCE(NEW.ENHET, 0);
  IF (enhet = 0) THEN enhet = 1;
  NEW.RATEBUY = NEW.BUY / enhet;
  NEW.RATESELL = NEW.SELL / enhet;
END^

-- Lists show only suppliers whose RADERAD is 'N' and hide discreet ones; neither may be unset.
CREATE TRIGGER LEVERANTORER_BIU FOR leverantorer ACTIVE BEFORE INSERT OR UPDATE POSITION 0
AS
BEGIN
  IF (NEW.RADERAD IS NULL) THEN NEW.RADERAD = 'N';
  IF (NEW.AUTHORISED IS NULL) THEN NEW.AUTHORISED = 0;
END^

-- Key columns of settings are never NULL: a blank id is '' and a company-wide row has two
-- blanks in USERID. Clients may send NULL for a blank text.
CREATE TRIGGER DEFAULTS_BIU FOR defaults ACTIVE BEFORE INSERT OR UPDATE POSITION 0
AS
BEGIN
  IF (NEW.ID IS NULL) THEN NEW.ID = '';
  IF (NEW.USERID IS NULL) THEN NEW.USERID = '  ';
END^

CREATE TRIGGER FAVORITER_BIU FOR favoriter ACTIVE BEFORE INSERT OR UPDATE POSITION 0
AS
BEGIN
  IF (NEW.USERID IS NULL) THEN NEW.USERID = '';
END^

-- On a Firebird server every user attaches under an own login, which the server knows in every
-- database it holds: only the company's active users (and the server's administrators) may
-- open this one. The program applies the same rule at its login.
CREATE OR ALTER TRIGGER ANSLUTNING_BEHORIGHET ACTIVE ON CONNECT POSITION 0
AS
BEGIN
  /* Embedded attachments are guarded by the permissions of the files alone. */
  IF (RDB$GET_CONTEXT('SYSTEM', 'NETWORK_PROTOCOL') IS NULL) THEN EXIT;
  IF (CURRENT_USER = 'SYSDBA' OR CURRENT_ROLE = 'RDB$ADMIN') THEN EXIT;
  IF (EXISTS (SELECT 1 FROM RDB$RELATIONS r WHERE r.RDB$RELATION_NAME = 'RDB$DATABASE'
              AND TRIM(r.RDB$OWNER_NAME) = CURRENT_USER)) THEN EXIT;
  IF (NOT EXISTS (SELECT 1 FROM users u WHERE UPPER(TRIM(u.USERID)) = CURRENT_USER AND UPPER(u.AKTIV) = 'J')) THEN
    EXCEPTION E_NORVIKA 'Användaren har inte behörighet i företaget.';
END^

/* ------------------------------------------------------------------------------------------
   Procedures
   ------------------------------------------------------------------------------------------ */

-- The next number of a numbering series (created at 1 when it does not exist yet). The number
-- is drawn in an autonomous transaction: it stays consumed even when the caller rolls back,
-- and the series row is never locked for the length of the caller's transaction, so saves of
-- other users do not wait for it. A collision with a concurrent draw is retried.
CREATE PROCEDURE NYTT_NUMMER (NUMMERID VARCHAR(30))
RETURNS (NEXTNUMMER INTEGER)
AS
DECLARE VARIABLE serie VARCHAR(30);
DECLARE VARIABLE klar SMALLINT = 0;
DECLARE VARIABLE forsok INTEGER = 0;
BEGIN
  serie = UPPER(TRIM(COALESCE(NUMMERID, '')));
  IF (serie = '') THEN
    EXCEPTION E_NORVIKA 'Nummerserie saknas.';
  WHILE (klar = 0) DO
  BEGIN
    BEGIN
      IN AUTONOMOUS TRANSACTION DO
      BEGIN
        UPDATE nummer SET NUMMER = NUMMER + 1 WHERE ID = :serie RETURNING NUMMER INTO :NEXTNUMMER;
        IF (ROW_COUNT = 0) THEN
        BEGIN
          INSERT INTO nummer (ID, NUMMER) VALUES (:serie, 1);
          NEXTNUMMER = 1;
        END
      END
      klar = 1;
      WHEN GDSCODE update_conflict, GDSCODE lock_conflict, GDSCODE deadlock, GDSCODE unique_key_violation DO
      BEGIN
        forsok = forsok + 1;
        IF (forsok >= 100) THEN
          EXCEPTION;
      END
    END
  END
  SUSPEND;
END^

-- The approver list of one type on one invoice: user ids, each followed by ';'.
CREATE PROCEDURE P_VISAATTEST (TYP INTEGER, SYSTEMNR INTEGER)
RETURNS (ATTEST VARCHAR(2048))
AS
DECLARE VARIABLE anv VARCHAR(6);
BEGIN
  ATTEST = '';
  FOR SELECT a.USERID FROM attest a
      WHERE a.TYP = :TYP AND a.INVOICEID = :SYSTEMNR
      ORDER BY a.TIDPUNKT, a.USERID
      INTO :anv
  DO
  BEGIN
    anv = TRIM(anv);
    IF (CHAR_LENGTH(ATTEST) + CHAR_LENGTH(anv) + 1 <= 2048) THEN
      ATTEST = ATTEST || anv || ';';
  END
  SUSPEND;
END^

-- The number of invoices (or unregistered pictures) waiting in each work list of the user.
-- Each count uses the selection of the list it labels:
--   ATTEST        registered invoices with the user's pending level-1 row, and level-1
--                 approved ones with the user's pending level-2 row;
--   NYA           unregistered pictures;
--   DISTRIBUERAT  invoices out for approval or dormant that the user may see (discretion);
--   KLARA         attested and ready invoices;
--   IMPORTERAD    interpreted invoices not yet saved;
--   VILANDE       invoices the user has put on hold.
CREATE PROCEDURE P_GETSTATUSANTAL (USERID VARCHAR(16))
RETURNS (STATUS VARCHAR(16), ANTAL INTEGER)
AS
BEGIN
  STATUS = 'ATTEST';
  SELECT COUNT(DISTINCT lf.SYSTEMNR)
    FROM levfakturor lf
    JOIN leverantorer lev ON lf.ID = lev.LEVNR
    JOIN attest a ON a.INVOICEID = lf.SYSTEMNR AND a.USERID = :USERID
   WHERE (lf.STATUS = 'psReceived' AND a.TYP = 1001)
      OR (lf.STATUS = 'psGodkand' AND a.TYP = 1002)
    INTO :ANTAL;
  SUSPEND;

  STATUS = 'NYA';
  SELECT COUNT(*) FROM bilder b WHERE b.STATUS = 'psNew' INTO :ANTAL;
  SUSPEND;

  STATUS = 'DISTRIBUERAT';
  SELECT COUNT(DISTINCT lf.SYSTEMNR)
    FROM levfakturor lf
    JOIN leverantorer lev ON lf.ID = lev.LEVNR
    LEFT OUTER JOIN attest a ON lf.SYSTEMNR = a.INVOICEID AND a.TYP IN (1, 2, 1001, 1002)
                            AND a.USERID = :USERID
    JOIN users u ON u.USERID = :USERID
   WHERE lf.STATUS IN ('psGodkand', 'psReceived', 'psVilande')
     AND (lf.AUTHORISED = 0 OR u.ADMINISTATOR = 'J' OR u.OVERFORING = 'J'
          OR u.SCANNING = 'J' OR a.USERID IS NOT NULL)
    INTO :ANTAL;
  SUSPEND;

  STATUS = 'KLARA';
  SELECT COUNT(DISTINCT lf.SYSTEMNR)
    FROM levfakturor lf
    JOIN leverantorer lev ON lf.ID = lev.LEVNR
   WHERE lf.STATUS IN ('psAttest', 'psReady')
    INTO :ANTAL;
  SUSPEND;

  STATUS = 'IMPORTERAD';
  SELECT COUNT(DISTINCT lf.SYSTEMNR)
    FROM levfakturor lf
    JOIN leverantorer lev ON lf.ID = lev.LEVNR
   WHERE lf.STATUS = 'psImporterad'
    INTO :ANTAL;
  SUSPEND;

  STATUS = 'VILANDE';
  SELECT COUNT(DISTINCT lf.SYSTEMNR)
    FROM levfakturor lf
    JOIN leverantorer lev ON lf.ID = lev.LEVNR
    JOIN attest a ON lf.SYSTEMNR = a.INVOICEID AND a.USERID = :USERID AND a.TYP = 220
    INTO :ANTAL;
  SUSPEND;
END^

-- Links a picture to an invoice as page SIDNR, or with FAKTURAID 0 back to the unregistered
-- pictures. A picture that already belongs to another invoice is never taken from it: two
-- users registering the same pages at once must not move a page between saved invoices.
CREATE PROCEDURE SP_SETBILD (BILDID INTEGER, SIDNR INTEGER, FAKTURAID INTEGER,
                             LEVNR VARCHAR(16), STATUS VARCHAR(16))
AS
DECLARE VARIABLE faktura VARCHAR(16);
DECLARE VARIABLE agare VARCHAR(16);
BEGIN
  IF (COALESCE(FAKTURAID, 0) = 0) THEN
    faktura = ' ';
  ELSE
    faktura = CAST(FAKTURAID AS VARCHAR(16));

  SELECT TRIM(COALESCE(b.ID, '')) FROM bilder b WHERE b.SYSTEMNR = :BILDID INTO :agare;
  IF (ROW_COUNT = 0) THEN
    EXIT;
  IF (faktura <> ' ' AND agare <> '' AND agare <> faktura) THEN
    EXCEPTION E_NORVIKA 'Bilden ' || BILDID || ' tillhör redan faktura ' || agare || '.';

  UPDATE bilder SET
    ID = :faktura,
    SIDA = COALESCE(:SIDNR, 1),
    LEVNR = :LEVNR,
    STATUS = :STATUS
  WHERE SYSTEMNR = :BILDID;
END^

-- A supplier that the accounting system no longer holds. Without invoices or pictures it is
-- removed; otherwise it is kept for them and marked removed (RADERAD 'J').
-- RESULT: 0 removed, 1 marked, -1 no such supplier.
CREATE PROCEDURE P_RADERALEV (LEVNR VARCHAR(16))
RETURNS (RESULT INTEGER)
AS
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM leverantorer l WHERE l.LEVNR = :LEVNR)) THEN
  BEGIN
    RESULT = -1;
    EXIT;
  END
  IF (EXISTS (SELECT 1 FROM levfakturor lf WHERE lf.ID = :LEVNR)
      OR EXISTS (SELECT 1 FROM bilder b WHERE b.LEVNR = :LEVNR)) THEN
  BEGIN
    UPDATE leverantorer SET RADERAD = 'J' WHERE LEVNR = :LEVNR;
    RESULT = 1;
  END
  ELSE
  BEGIN
    DELETE FROM leverantorer l WHERE l.LEVNR = :LEVNR;
    RESULT = 0;
  END
END^

-- Removes a user from the company. A user who appears in the invoices' history (approval rows,
-- signed coding rows, notes, mails) is kept for that history and made inactive instead.
-- RESULT: 0 removed (with the user's own settings, favourites and substitutions), 1 made inactive.
CREATE PROCEDURE P_RADERAUSER (USERID VARCHAR(16))
RETURNS (RESULT INTEGER)
AS
DECLARE VARIABLE anv VARCHAR(16);
BEGIN
  anv = UPPER(TRIM(COALESCE(USERID, '')));
  -- A blank id would match the company-wide settings rows.
  IF (anv = '') THEN
    EXCEPTION E_NORVIKA 'Användare saknas.';
  IF (EXISTS (SELECT 1 FROM attest a WHERE UPPER(a.USERID) = :anv)
      OR EXISTS (SELECT 1 FROM levtransar lt WHERE UPPER(lt.USERID) = :anv)
      OR EXISTS (SELECT 1 FROM noteringar n WHERE UPPER(n.USERID) = :anv)
      OR EXISTS (SELECT 1 FROM epost e WHERE UPPER(e.USERID) = :anv)) THEN
  BEGIN
    UPDATE users SET AKTIV = 'N' WHERE UPPER(USERID) = :anv;
    RESULT = 1;
  END
  ELSE
  BEGIN
    DELETE FROM defaults d WHERE UPPER(TRIM(d.USERID)) = :anv;
    DELETE FROM favoriter f WHERE UPPER(TRIM(f.USERID)) = :anv;
    DELETE FROM vikarie v WHERE UPPER(v.ORDINARIE) = :anv OR UPPER(v.VIKARIE) = :anv;
    DELETE FROM users u WHERE UPPER(u.USERID) = :anv;
    RESULT = 0;
  END
END^

SET TERM ; ^

COMMIT;

/* ------------------------------------------------------------------------------------------
   Privileges

   Against a Firebird server a session may attach under the user's own login. What a user may
   do in the company is decided by the program from table users; the login only identifies
   the session, so every login may use every object of the company database.
   ------------------------------------------------------------------------------------------ */

GRANT ALL ON fast TO PUBLIC;
GRANT ALL ON fellog TO PUBLIC;
GRANT ALL ON nummer TO PUBLIC;
GRANT ALL ON defaults TO PUBLIC;
GRANT ALL ON favoriter TO PUBLIC;
GRANT ALL ON texter TO PUBLIC;
GRANT ALL ON users TO PUBLIC;
GRANT ALL ON vikarie TO PUBLIC;
GRANT ALL ON bokyear TO PUBLIC;
GRANT ALL ON konto TO PUBLIC;
GRANT ALL ON objekt TO PUBLIC;
GRANT ALL ON betvillkor TO PUBLIC;
GRANT ALL ON valuta TO PUBLIC;
GRANT ALL ON leverantorer TO PUBLIC;
GRANT ALL ON mallar TO PUBLIC;
GRANT ALL ON mallrader TO PUBLIC;
GRANT ALL ON levfakturor TO PUBLIC;
GRANT ALL ON levtransar TO PUBLIC;
GRANT ALL ON attest TO PUBLIC;
GRANT ALL ON noteringar TO PUBLIC;
GRANT ALL ON epost TO PUBLIC;
GRANT ALL ON bilder TO PUBLIC;
GRANT ALL ON import TO PUBLIC;
GRANT EXECUTE ON PROCEDURE NYTT_NUMMER TO PUBLIC;
GRANT EXECUTE ON PROCEDURE P_VISAATTEST TO PUBLIC;
GRANT EXECUTE ON PROCEDURE P_GETSTATUSANTAL TO PUBLIC;
GRANT EXECUTE ON PROCEDURE SP_SETBILD TO PUBLIC;
GRANT EXECUTE ON PROCEDURE P_RADERALEV TO PUBLIC;
GRANT EXECUTE ON PROCEDURE P_RADERAUSER TO PUBLIC;
GRANT USAGE ON SEQUENCE GEN_BILDER TO PUBLIC;
GRANT USAGE ON SEQUENCE GEN_LEVTRANSAR TO PUBLIC;
GRANT USAGE ON SEQUENCE GEN_NOTERINGAR TO PUBLIC;
GRANT USAGE ON SEQUENCE GEN_TEXTER TO PUBLIC;
GRANT USAGE ON SEQUENCE GEN_IMPORT TO PUBLIC;
GRANT USAGE ON EXCEPTION E_NORVIKA TO PUBLIC;

COMMIT;

/* ------------------------------------------------------------------------------------------
   What exists from day one
   ------------------------------------------------------------------------------------------ */

INSERT INTO fast (DBVERSION) VALUES (4);

INSERT INTO nummer (ID, NUMMER) VALUES ('SYSLEVFAKTURA', 0);
INSERT INTO nummer (ID, NUMMER) VALUES ('MALLAR', 0);

INSERT INTO valuta (KOD, ENHET, BUY, SELL) VALUES ('SEK', 1, 1.0, 1.0);

COMMIT;

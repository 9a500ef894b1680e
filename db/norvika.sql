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
  - An invoice's coding rows, approval rows, notes and mails refer to it by foreign key and go
    with it when it is deleted. The program writes a new invoice's head before its child rows
    in one apply and renumbers temporary keys on the client.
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
  -- The claim of a transfer to the accounting system: who started it, when, and the engine's
  -- connection of that session (CURRENT_CONNECTION). Set and committed before the accounting
  -- system is written, cleared with the document number; a claim left by a crash stays until a
  -- user who has checked the accounting system releases it (trigger LEVFAKTUROR_OVERFORING).
  OVERFORS_AV VARCHAR(16),
  OVERFORS_SEDAN TIMESTAMP,
  OVERFORS_ANSLUTNING BIGINT,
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
  CONSTRAINT PK_LEVTRANSAR PRIMARY KEY (SYSNR),
  CONSTRAINT FK_LEVTRANSAR_FAKTURA FOREIGN KEY (FAKTURASYSTEM) REFERENCES levfakturor (SYSTEMNR)
    ON UPDATE CASCADE ON DELETE CASCADE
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
  CONSTRAINT PK_ATTEST PRIMARY KEY (USERID, INVOICEID, TYP),
  CONSTRAINT FK_ATTEST_FAKTURA FOREIGN KEY (INVOICEID) REFERENCES levfakturor (SYSTEMNR)
    ON UPDATE CASCADE ON DELETE CASCADE
);

CREATE TABLE noteringar (
  SYSNR INTEGER NOT NULL,
  FAKTURASYS INTEGER NOT NULL,
  USERID VARCHAR(16) NOT NULL,
  TIDPUNKT TIMESTAMP NOT NULL,
  SUBJECT VARCHAR(256),
  BODY VARCHAR(1024),
  CONSTRAINT PK_NOTERINGAR PRIMARY KEY (SYSNR),
  CONSTRAINT FK_NOTERINGAR_FAKTURA FOREIGN KEY (FAKTURASYS) REFERENCES levfakturor (SYSTEMNR)
    ON UPDATE CASCADE ON DELETE CASCADE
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
  CONSTRAINT PK_EPOST PRIMARY KEY (GUID),
  CONSTRAINT FK_EPOST_FAKTURA FOREIGN KEY (FAKTSYSTEMNR) REFERENCES levfakturor (SYSTEMNR)
    ON UPDATE CASCADE ON DELETE CASCADE
);

-- Rows that referred to an invoice that no longer existed when the foreign keys came (schema
-- version 6): kept here as text instead of lost, so that they can be looked at in the SQL window.
CREATE TABLE rader_utan_faktura (
  NR INTEGER NOT NULL,
  TABELL VARCHAR(31) NOT NULL,
  FAKTURA INTEGER,
  NYCKEL VARCHAR(120),
  INNEHALL VARCHAR(2000),
  FLYTTAD TIMESTAMP,
  CONSTRAINT PK_RADER_UTAN_FAKTURA PRIMARY KEY (NR)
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

-- A claimed invoice (OVERFORS_AV set) is being transferred to the accounting system: only the
-- session that claimed it may change or delete it. Anyone may clear the claim; the program does
-- so for a user only after the user has checked the accounting system.
CREATE TRIGGER LEVFAKTUROR_OVERFORING FOR levfakturor ACTIVE BEFORE UPDATE OR DELETE POSITION 1
AS
BEGIN
  IF (OLD.OVERFORS_AV IS NULL OR OLD.OVERFORS_ANSLUTNING IS NOT DISTINCT FROM CURRENT_CONNECTION) THEN
    EXIT;
  IF (UPDATING) THEN
    IF (NEW.OVERFORS_AV IS NULL) THEN
      EXIT;
  EXCEPTION E_NORVIKA 'Fakturan med löpnr ' || OLD.SYSTEMNR || ' överförs till affärssystemet av ' || TRIM(OLD.OVERFORS_AV)
    || ' sedan ' || SUBSTRING(CAST(OLD.OVERFORS_SEDAN AS VARCHAR(24)) FROM 1 FOR 16)
    || ' och kan inte ändras förrän överföringen är klar.';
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
  /* A page to link that is gone leaves the invoice without it: the save must fail, not go on.
     A page to give back that is gone has nothing left to give back. */
  IF (ROW_COUNT = 0) THEN
  BEGIN
    IF (faktura <> ' ') THEN
      EXCEPTION E_NORVIKA 'Bilden ' || BILDID || ' till faktura ' || faktura
        || ' finns inte längre: en annan användare har tagit bort den. Fakturan har inte sparats.';
    EXIT;
  END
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
   Rights

   On a Firebird server every user attaches under a login of his own, and nothing stops him
   from sending statements past the program. So the database holds the rules that protect the
   books and the company itself, and a user's login can do no more than the program lets that
   user do; the program checks the same rules first and tells the user in its own words.
   - Every login may read. Writing takes the role NORVIKA_ANVANDARE, which each active user of
     the company holds (USERS_ROLL grants it when the administrator adds him) and which the
     program names when it attaches.
   - users (the rights themselves), fast, nummer (drawn only through NYTT_NUMMER) and vikarie
     are written by the database's administrators alone: SYSDBA, a session in the role
     RDB$ADMIN, the owner (F_DATABASADMIN). The program's administration does so as SYSDBA.
   - Triggers read the rights of CURRENT_USER from users: approvals are given in the user's
     own name, an invoice is attested or ready only when its approval rows and the approvers'
     limits say so, a transferred invoice keeps its state and document number, and registers
     and settings are written only with the rights the program asks for.
   The embedded engine attaches the company database as SYSDBA: there the permissions of the
   files guard the database, and these rules stand aside.
   ------------------------------------------------------------------------------------------ */

CREATE ROLE NORVIKA_ANVANDARE;

SET TERM ^ ;

-- True for the database's administrators: SYSDBA, a session in the role RDB$ADMIN, the owner.
CREATE OR ALTER FUNCTION F_DATABASADMIN RETURNS BOOLEAN
AS
BEGIN
  RETURN CURRENT_USER = 'SYSDBA' OR CURRENT_ROLE = 'RDB$ADMIN'
      OR EXISTS (SELECT 1 FROM RDB$RELATIONS r WHERE r.RDB$RELATION_NAME = 'RDB$DATABASE'
                 AND TRIM(r.RDB$OWNER_NAME) = CURRENT_USER);
END^

-- True when the signed-in login is a database administrator, or an active user of the company
-- who holds at least one of the rights named: columns of users, separated by commas
-- ('ADMINISTATOR,KONTERING').
CREATE OR ALTER FUNCTION F_HAR_RATT (RATTER VARCHAR(200)) RETURNS BOOLEAN
AS
DECLARE VARIABLE lista VARCHAR(202);
BEGIN
  IF (F_DATABASADMIN()) THEN RETURN TRUE;
  lista = ',' || UPPER(REPLACE(COALESCE(RATTER, ''), ' ', '')) || ',';
  RETURN EXISTS (
    SELECT 1 FROM users u
     WHERE UPPER(TRIM(u.USERID)) = CURRENT_USER AND UPPER(u.AKTIV) = 'J'
       AND (   (POSITION(',ADMINISTATOR,' IN :lista) > 0 AND UPPER(u.ADMINISTATOR) = 'J')
            OR (POSITION(',KONTERING,' IN :lista) > 0 AND UPPER(u.KONTERING) = 'J')
            OR (POSITION(',OVERFORING,' IN :lista) > 0 AND UPPER(u.OVERFORING) = 'J')
            OR (POSITION(',SCANNING,' IN :lista) > 0 AND UPPER(u.SCANNING) = 'J')
            OR (POSITION(',ALLAFAKTUROR,' IN :lista) > 0 AND UPPER(u.ALLAFAKTUROR) = 'J')));
END^

-- VARDE rounded to DECIMALER decimals, a tie going to the even neighbour: the program rounds
-- amounts so, and a limit must cover exactly the same amounts here as there.
CREATE OR ALTER FUNCTION F_AVRUNDA (VARDE DOUBLE PRECISION, DECIMALER INTEGER) RETURNS DOUBLE PRECISION
AS
DECLARE VARIABLE skala DOUBLE PRECISION;
DECLARE VARIABLE skalat DOUBLE PRECISION;
DECLARE VARIABLE golv DOUBLE PRECISION;
DECLARE VARIABLE rest DOUBLE PRECISION;
BEGIN
  IF (VARDE IS NULL) THEN RETURN NULL;
  skala = POWER(10, DECIMALER);
  skalat = VARDE * skala;
  golv = FLOOR(skalat);
  rest = skalat - golv;
  IF (rest > 0.5 OR (rest = 0.5 AND MOD(CAST(golv AS BIGINT), 2) <> 0)) THEN
    golv = golv + 1;
  RETURN golv / skala;
END^

-- Whether an approval limit (users.ATTESTBELOPP, in SEK) covers an invoice of BELOPP in its own
-- currency at the rate KURS; the program's own check (TackerAttestRatt) answers the same
-- question by the same rule: the invoice's amount in SEK, whatever its sign,
-- round2(|round2(BELOPP)| * k) with k = round4(KURS), or 1 when that is not above 0, against the
-- limit at whole öre, which must be above 0. A missing limit (no such user) covers nothing.
CREATE OR ALTER FUNCTION F_ATTESTRATT_TACKER (GRANS DOUBLE PRECISION, BELOPP DOUBLE PRECISION,
                                              KURS DOUBLE PRECISION) RETURNS BOOLEAN
AS
DECLARE VARIABLE k DOUBLE PRECISION;
DECLARE VARIABLE g DOUBLE PRECISION;
BEGIN
  IF (GRANS IS NULL) THEN RETURN FALSE;
  k = F_AVRUNDA(COALESCE(KURS, 0), 4);
  IF (k <= 0) THEN k = 1;
  g = F_AVRUNDA(GRANS, 2);
  RETURN g > 0 AND g >= F_AVRUNDA(ABS(F_AVRUNDA(COALESCE(BELOPP, 0), 2)) * k, 2);
END^

-- True when the company approves automatically (its setting config/autoattest): the one who
-- saves an invoice approves it, whatever its amount.
CREATE OR ALTER FUNCTION F_AUTOMATISK_ATTEST RETURNS BOOLEAN
AS
BEGIN
  RETURN EXISTS (SELECT 1 FROM defaults d
                  WHERE d.GRUPP = 'config' AND d.ID = 'autoattest' AND TRIM(d.USERID) = ''
                    AND UPPER(TRIM(d.DATA)) = 'J');
END^

-- What stands against an invoice being attested (psAttest) or ready (psReady); blank when its
-- approval rows allow it: no approval is pending, level 2 is done, and each level-2 approver's
-- limit covers the invoice (F_ATTESTRATT_TACKER), unless the company approves automatically.
CREATE OR ALTER PROCEDURE P_ATTESTKONTROLL (SYSTEMNR INTEGER, BELOPP DOUBLE PRECISION, KURS DOUBLE PRECISION)
RETURNS (FEL VARCHAR(300))
AS
DECLARE VARIABLE anv VARCHAR(6);
DECLARE VARIABLE kand VARCHAR(6);
DECLARE VARIABLE grans DOUBLE PRECISION;
BEGIN
  FEL = '';
  IF (EXISTS (SELECT 1 FROM attest a WHERE a.INVOICEID = :SYSTEMNR AND a.TYP IN (1001, 1002))) THEN
  BEGIN
    FEL = 'Fakturan ' || SYSTEMNR || ' väntar fortfarande på godkännande eller attest.';
    EXIT;
  END
  IF (NOT EXISTS (SELECT 1 FROM attest a WHERE a.INVOICEID = :SYSTEMNR AND a.TYP = 2)) THEN
  BEGIN
    FEL = 'Fakturan ' || SYSTEMNR || ' är inte attesterad.';
    EXIT;
  END
  IF (F_AUTOMATISK_ATTEST()) THEN EXIT;
  FOR SELECT a.USERID, u.USERID, COALESCE(u.ATTESTBELOPP, 0) FROM attest a
        LEFT JOIN users u ON UPPER(TRIM(u.USERID)) = UPPER(TRIM(a.USERID))
       WHERE a.INVOICEID = :SYSTEMNR AND a.TYP = 2
        INTO :anv, :kand, :grans
  DO
  BEGIN
    IF (kand IS NULL) THEN grans = NULL;
    IF (NOT F_ATTESTRATT_TACKER(grans, BELOPP, KURS)) THEN
    BEGIN
      FEL = TRIM(anv) || ' har inte attesträtt för fakturans belopp.';
      EXIT;
    END
  END
END^

-- Only the company's active users (and the database's administrators) may open the database
-- on a Firebird server; the program applies the same rule at its login. Embedded attachments
-- are guarded by the permissions of the files alone.
CREATE OR ALTER TRIGGER ANSLUTNING_BEHORIGHET ACTIVE ON CONNECT POSITION 0
AS
BEGIN
  IF (RDB$GET_CONTEXT('SYSTEM', 'NETWORK_PROTOCOL') IS NULL) THEN EXIT;
  IF (F_DATABASADMIN()) THEN EXIT;
  IF (NOT EXISTS (SELECT 1 FROM users u WHERE UPPER(TRIM(u.USERID)) = CURRENT_USER AND UPPER(u.AKTIV) = 'J')) THEN
    EXCEPTION E_NORVIKA 'Användaren har inte behörighet i företaget.';
END^

-- An active user of the company may write what the role allows, the rules below permitting.
CREATE OR ALTER TRIGGER USERS_ROLL FOR users ACTIVE AFTER INSERT OR UPDATE POSITION 10
AS
BEGIN
  IF (UPPER(COALESCE(NEW.AKTIV, '')) = 'J'
      AND (INSERTING OR NEW.USERID IS DISTINCT FROM OLD.USERID OR NEW.AKTIV IS DISTINCT FROM OLD.AKTIV)) THEN
    EXECUTE STATEMENT 'GRANT NORVIKA_ANVANDARE TO "' || REPLACE(UPPER(TRIM(NEW.USERID)), '"', '""') || '"';
END^

-- A done approval (types 1 and 2) is given in the user's own name: only the e-mail centre,
-- which administrators run, records an approver's answer in his name. It is taken back only
-- while the invoice's state allows (level 1 up to psGodkand, level 2 up to psReady), and goes
-- without that check with its invoice.
CREATE OR ALTER TRIGGER ATTEST_BEHORIGHET FOR attest ACTIVE BEFORE INSERT OR UPDATE OR DELETE POSITION 10
AS
DECLARE VARIABLE status VARCHAR(16);
BEGIN
  IF (F_DATABASADMIN()) THEN EXIT;
  IF (UPDATING) THEN
    IF (OLD.TYP IN (1, 2) AND UPPER(TRIM(OLD.USERID)) IS DISTINCT FROM CURRENT_USER
        AND NOT F_HAR_RATT('ADMINISTATOR')
        AND (NEW.USERID IS DISTINCT FROM OLD.USERID OR NEW.TYP IS DISTINCT FROM OLD.TYP
             OR NEW.INVOICEID IS DISTINCT FROM OLD.INVOICEID OR NEW.TIDPUNKT IS DISTINCT FROM OLD.TIDPUNKT
             OR NEW.KEYCODE IS DISTINCT FROM OLD.KEYCODE)) THEN
      EXCEPTION E_NORVIKA 'En annan användares godkännande eller attest kan inte ändras.';
  IF (NOT DELETING) THEN
    IF (NEW.TYP IN (1, 2) AND UPPER(TRIM(NEW.USERID)) IS DISTINCT FROM CURRENT_USER
        AND NOT F_HAR_RATT('ADMINISTATOR')) THEN
      EXCEPTION E_NORVIKA 'Godkännanden och attester görs bara i eget namn.';
  IF (DELETING AND OLD.TYP IN (1, 2)) THEN
  BEGIN
    SELECT COALESCE(lf.STATUS, '') FROM levfakturor lf WHERE lf.SYSTEMNR = OLD.INVOICEID INTO :status;
    IF (ROW_COUNT = 0) THEN EXIT;
    IF (NOT (status IN ('', 'psUnkown', 'psNew', 'psReceived', 'psGodkand')
             OR (OLD.TYP = 2 AND status IN ('psAttest', 'psReady')))) THEN
      EXCEPTION E_NORVIKA 'Godkännandet eller attesten av faktura ' || OLD.INVOICEID
                          || ' kan inte tas tillbaka i fakturans nuvarande status.';
  END
END^

-- An invoice is attested or ready only when its approval rows justify it (P_ATTESTKONTROLL),
-- also after its amount or rate changed. A new invoice's rows are written after it, so it is
-- registered as attested or ready only in a company that approves automatically. It is
-- transferred only with a document number, and once transferred keeps its state and number.
-- Only administrators delete invoices (the cleanup).
CREATE OR ALTER TRIGGER LEVFAKTUROR_BEHORIGHET FOR levfakturor ACTIVE BEFORE INSERT OR UPDATE OR DELETE POSITION 10
AS
DECLARE VARIABLE fel VARCHAR(300);
BEGIN
  IF (F_DATABASADMIN()) THEN EXIT;
  IF (DELETING) THEN
  BEGIN
    IF (NOT F_HAR_RATT('ADMINISTATOR')) THEN
      EXCEPTION E_NORVIKA 'Bara en administratör kan radera fakturor.';
    EXIT;
  END
  IF (UPDATING) THEN
    IF (OLD.STATUS = 'psUpdated'
        AND (NEW.STATUS IS DISTINCT FROM OLD.STATUS OR NEW.DOKNR IS DISTINCT FROM OLD.DOKNR)) THEN
      EXCEPTION E_NORVIKA 'Faktura ' || OLD.SYSTEMNR
                          || ' är överförd till affärssystemet: dess status och dokumentnummer ändras inte.';
  IF (NEW.STATUS = 'psUpdated' AND TRIM(COALESCE(NEW.DOKNR, '')) = '') THEN
    EXCEPTION E_NORVIKA 'Faktura ' || NEW.SYSTEMNR || ' kan inte vara överförd utan dokumentnummer.';
  IF (INSERTING AND NEW.STATUS IN ('psAttest', 'psReady') AND NOT F_AUTOMATISK_ATTEST()) THEN
    EXCEPTION E_NORVIKA 'Faktura ' || NEW.SYSTEMNR || ' kan inte registreras som attesterad.';
  IF (UPDATING AND NEW.STATUS IN ('psAttest', 'psReady')
      AND (NEW.STATUS IS DISTINCT FROM OLD.STATUS OR NEW.BELOPP IS DISTINCT FROM OLD.BELOPP
           OR NEW.VALUTAKURS IS DISTINCT FROM OLD.VALUTAKURS)) THEN
  BEGIN
    EXECUTE PROCEDURE P_ATTESTKONTROLL (NEW.SYSTEMNR, NEW.BELOPP, NEW.VALUTAKURS) RETURNING_VALUES :fel;
    IF (fel <> '') THEN
      EXCEPTION E_NORVIKA fel;
  END
END^

-- Registers: master data is written by the users the program lets refresh it from the
-- accounting system or edit it (administrators, coders, transferrers, and scanning staff, whose
-- import of interpreted invoices brings in unknown suppliers, accounts and objects);
-- coding templates by administrators.
CREATE OR ALTER TRIGGER LEVERANTORER_BEHORIGHET FOR leverantorer ACTIVE BEFORE INSERT OR UPDATE OR DELETE POSITION 10
AS
BEGIN
  IF (NOT F_HAR_RATT('ADMINISTATOR,KONTERING,OVERFORING,SCANNING')) THEN
    EXCEPTION E_NORVIKA 'Du har inte behörighet att ändra leverantörsregistret.';
END^

CREATE OR ALTER TRIGGER BETVILLKOR_BEHORIGHET FOR betvillkor ACTIVE BEFORE INSERT OR UPDATE OR DELETE POSITION 10
AS
BEGIN
  IF (NOT F_HAR_RATT('ADMINISTATOR,KONTERING,OVERFORING,SCANNING')) THEN
    EXCEPTION E_NORVIKA 'Du har inte behörighet att ändra betalningsvillkoren.';
END^

CREATE OR ALTER TRIGGER KONTO_BEHORIGHET FOR konto ACTIVE BEFORE INSERT OR UPDATE OR DELETE POSITION 10
AS
BEGIN
  IF (NOT F_HAR_RATT('ADMINISTATOR,KONTERING,OVERFORING,SCANNING')) THEN
    EXCEPTION E_NORVIKA 'Du har inte behörighet att ändra kontoplanen.';
END^

CREATE OR ALTER TRIGGER OBJEKT_BEHORIGHET FOR objekt ACTIVE BEFORE INSERT OR UPDATE OR DELETE POSITION 10
AS
BEGIN
  IF (NOT F_HAR_RATT('ADMINISTATOR,KONTERING,OVERFORING,SCANNING')) THEN
    EXCEPTION E_NORVIKA 'Du har inte behörighet att ändra objektregistret.';
END^

CREATE OR ALTER TRIGGER BOKYEAR_BEHORIGHET FOR bokyear ACTIVE BEFORE INSERT OR UPDATE OR DELETE POSITION 10
AS
BEGIN
  IF (NOT F_HAR_RATT('ADMINISTATOR,KONTERING,OVERFORING,SCANNING')) THEN
    EXCEPTION E_NORVIKA 'Du har inte behörighet att ändra bokföringsåren.';
END^

CREATE OR ALTER TRIGGER VALUTA_BEHORIGHET FOR valuta ACTIVE BEFORE INSERT OR UPDATE OR DELETE POSITION 10
AS
BEGIN
  IF (NOT F_HAR_RATT('ADMINISTATOR,KONTERING,OVERFORING,SCANNING')) THEN
    EXCEPTION E_NORVIKA 'Du har inte behörighet att ändra valutorna.';
END^

CREATE OR ALTER TRIGGER MALLAR_BEHORIGHET FOR mallar ACTIVE BEFORE INSERT OR UPDATE OR DELETE POSITION 10
AS
BEGIN
  IF (NOT F_HAR_RATT('ADMINISTATOR')) THEN
    EXCEPTION E_NORVIKA 'Bara en administratör kan ändra konteringsmallarna.';
END^

CREATE OR ALTER TRIGGER MALLRADER_BEHORIGHET FOR mallrader ACTIVE BEFORE INSERT OR UPDATE OR DELETE POSITION 10
AS
BEGIN
  IF (NOT F_HAR_RATT('ADMINISTATOR')) THEN
    EXCEPTION E_NORVIKA 'Bara en administratör kan ändra konteringsmallarna.';
END^

-- Whether a settings row may be written by an ordinary user: his own rows, and the few
-- company-wide values that everyday work keeps (pivot sheets, the accrual dialog's choices,
-- the accounting system's verification series and labels, the mail centre's company id, the
-- picture folder, the fetch memories). Every other company-wide value, and another user's rows,
-- are the settings window's, which administrators use.
CREATE OR ALTER FUNCTION F_EGEN_INSTALLNING (GRUPP VARCHAR(50), ID VARCHAR(50), ANVANDARE VARCHAR(16))
RETURNS BOOLEAN
AS
DECLARE VARIABLE g VARCHAR(50);
DECLARE VARIABLE i VARCHAR(50);
BEGIN
  IF (TRIM(COALESCE(ANVANDARE, '')) <> '') THEN
    RETURN UPPER(TRIM(ANVANDARE)) = CURRENT_USER;
  g = LOWER(TRIM(COALESCE(GRUPP, '')));
  i = LOWER(TRIM(COALESCE(ID, '')));
  RETURN g IN ('pivot', 'periodisering', 'spcs;verseries')
      OR (g = 'epost' AND i = 'companyguid')
      OR (g = 'config' AND i IN ('erpsystem', 'bildpath'))
      OR (g = 'import' AND i = 'raderafel')
      OR (g = 'autoinvoice' AND i = 'timestamp')
      OR (g = 'compact' AND i IN ('frågadok', 'objekt1label', 'objekt2label'));
END^

CREATE OR ALTER TRIGGER DEFAULTS_BEHORIGHET FOR defaults ACTIVE BEFORE INSERT OR UPDATE OR DELETE POSITION 10
AS
BEGIN
  IF (F_HAR_RATT('ADMINISTATOR')) THEN EXIT;
  IF ((NOT INSERTING AND NOT F_EGEN_INSTALLNING(OLD.GRUPP, OLD.ID, OLD.USERID))
      OR (NOT DELETING AND NOT F_EGEN_INSTALLNING(NEW.GRUPP, NEW.ID, NEW.USERID))) THEN
    EXCEPTION E_NORVIKA 'Bara en administratör kan ändra företagets inställningar och andra användares.';
END^

SET TERM ; ^

COMMIT;

/* ------------------------------------------------------------------------------------------
   Privileges (see Rights above)
   ------------------------------------------------------------------------------------------ */

GRANT SELECT ON fast TO PUBLIC;
GRANT SELECT ON fellog TO PUBLIC;
GRANT SELECT ON nummer TO PUBLIC;
GRANT SELECT ON defaults TO PUBLIC;
GRANT SELECT ON favoriter TO PUBLIC;
GRANT SELECT ON texter TO PUBLIC;
GRANT SELECT ON users TO PUBLIC;
GRANT SELECT ON vikarie TO PUBLIC;
GRANT SELECT ON bokyear TO PUBLIC;
GRANT SELECT ON konto TO PUBLIC;
GRANT SELECT ON objekt TO PUBLIC;
GRANT SELECT ON betvillkor TO PUBLIC;
GRANT SELECT ON valuta TO PUBLIC;
GRANT SELECT ON leverantorer TO PUBLIC;
GRANT SELECT ON mallar TO PUBLIC;
GRANT SELECT ON mallrader TO PUBLIC;
GRANT SELECT ON levfakturor TO PUBLIC;
GRANT SELECT ON levtransar TO PUBLIC;
GRANT SELECT ON attest TO PUBLIC;
GRANT SELECT ON noteringar TO PUBLIC;
GRANT SELECT ON epost TO PUBLIC;
GRANT SELECT ON bilder TO PUBLIC;
GRANT SELECT ON import TO PUBLIC;
GRANT SELECT ON rader_utan_faktura TO PUBLIC;

GRANT INSERT, UPDATE, DELETE ON defaults TO NORVIKA_ANVANDARE;
GRANT INSERT, UPDATE, DELETE ON favoriter TO NORVIKA_ANVANDARE;
GRANT INSERT, UPDATE, DELETE ON texter TO NORVIKA_ANVANDARE;
GRANT INSERT, UPDATE, DELETE ON bokyear TO NORVIKA_ANVANDARE;
GRANT INSERT, UPDATE, DELETE ON konto TO NORVIKA_ANVANDARE;
GRANT INSERT, UPDATE, DELETE ON objekt TO NORVIKA_ANVANDARE;
GRANT INSERT, UPDATE, DELETE ON betvillkor TO NORVIKA_ANVANDARE;
GRANT INSERT, UPDATE, DELETE ON valuta TO NORVIKA_ANVANDARE;
GRANT INSERT, UPDATE, DELETE ON leverantorer TO NORVIKA_ANVANDARE;
GRANT INSERT, UPDATE, DELETE ON mallar TO NORVIKA_ANVANDARE;
GRANT INSERT, UPDATE, DELETE ON mallrader TO NORVIKA_ANVANDARE;
GRANT INSERT, UPDATE, DELETE ON levfakturor TO NORVIKA_ANVANDARE;
GRANT INSERT, UPDATE, DELETE ON levtransar TO NORVIKA_ANVANDARE;
GRANT INSERT, UPDATE, DELETE ON attest TO NORVIKA_ANVANDARE;
GRANT INSERT, UPDATE, DELETE ON noteringar TO NORVIKA_ANVANDARE;
GRANT INSERT, UPDATE, DELETE ON epost TO NORVIKA_ANVANDARE;
GRANT INSERT, UPDATE, DELETE ON bilder TO NORVIKA_ANVANDARE;
GRANT INSERT, UPDATE, DELETE ON import TO NORVIKA_ANVANDARE;
GRANT INSERT, UPDATE ON nummer TO PROCEDURE NYTT_NUMMER;

GRANT EXECUTE ON PROCEDURE NYTT_NUMMER TO NORVIKA_ANVANDARE;
GRANT EXECUTE ON PROCEDURE SP_SETBILD TO NORVIKA_ANVANDARE;
GRANT EXECUTE ON PROCEDURE P_RADERALEV TO NORVIKA_ANVANDARE;
GRANT EXECUTE ON PROCEDURE P_VISAATTEST TO PUBLIC;
GRANT EXECUTE ON PROCEDURE P_GETSTATUSANTAL TO PUBLIC;
GRANT EXECUTE ON PROCEDURE P_ATTESTKONTROLL TO PUBLIC;
GRANT EXECUTE ON FUNCTION F_DATABASADMIN TO PUBLIC;
GRANT EXECUTE ON FUNCTION F_HAR_RATT TO PUBLIC;
GRANT EXECUTE ON FUNCTION F_AVRUNDA TO PUBLIC;
GRANT EXECUTE ON FUNCTION F_ATTESTRATT_TACKER TO PUBLIC;
GRANT EXECUTE ON FUNCTION F_AUTOMATISK_ATTEST TO PUBLIC;
GRANT EXECUTE ON FUNCTION F_EGEN_INSTALLNING TO PUBLIC;
GRANT USAGE ON SEQUENCE GEN_BILDER TO NORVIKA_ANVANDARE;
GRANT USAGE ON SEQUENCE GEN_LEVTRANSAR TO NORVIKA_ANVANDARE;
GRANT USAGE ON SEQUENCE GEN_NOTERINGAR TO NORVIKA_ANVANDARE;
GRANT USAGE ON SEQUENCE GEN_TEXTER TO NORVIKA_ANVANDARE;
GRANT USAGE ON SEQUENCE GEN_IMPORT TO NORVIKA_ANVANDARE;
-- Every login fires the connect trigger, which may raise it.
GRANT USAGE ON EXCEPTION E_NORVIKA TO PUBLIC;

COMMIT;

/* ------------------------------------------------------------------------------------------
   What exists from day one
   ------------------------------------------------------------------------------------------ */

INSERT INTO fast (DBVERSION) VALUES (8);

INSERT INTO nummer (ID, NUMMER) VALUES ('SYSLEVFAKTURA', 0);
INSERT INTO nummer (ID, NUMMER) VALUES ('MALLAR', 0);

INSERT INTO valuta (KOD, ENHET, BUY, SELL) VALUES ('SEK', 1, 1.0, 1.0);

COMMIT;

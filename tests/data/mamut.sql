-- Mamut's company database as the connector reads and writes it: the tables and columns of its
-- queries, for the SQLite stand-in reached through ODBC. Booleans are the texts 'True'/'False',
-- dates the text 'YYYY-MM-DD HH:MM:SS.fff' as the SQLite ODBC driver writes a parameter.
CREATE TABLE g_payterml (paytermlineid INTEGER PRIMARY KEY AUTOINCREMENT, description VARCHAR(50), qtydays INTEGER);
CREATE TABLE g_acc (accid CHAR(10), [desc] VARCHAR(80));
CREATE TABLE g_bankacc (pk_bankaccid INTEGER PRIMARY KEY, bankaccount VARCHAR(50));
CREATE TABLE g_currency (currencyid INTEGER PRIMARY KEY AUTOINCREMENT, isocode CHAR(10), devider INTEGER, kurs DECIMAL(19, 4));
CREATE TABLE g_contac (contid INTEGER PRIMARY KEY, vendid INTEGER, name VARCHAR(50), cont VARCHAR(5),
  phone1 VARCHAR(50), phone2 VARCHAR(50), enterno VARCHAR(50), fax1 VARCHAR(50), vendcurrid INTEGER,
  vendres CHAR(10), purdata4 INTEGER, vatno VARCHAR(50), vend VARCHAR(5), fk_bankacc INTEGER);
CREATE TABLE g_deli (sourceid INTEGER, sourcetype INTEGER, adrtype INTEGER, standard VARCHAR(5),
  street VARCHAR(100), zipcode VARCHAR(50), city VARCHAR(50));
CREATE TABLE g_proj (projid INTEGER PRIMARY KEY AUTOINCREMENT, task_name VARCHAR(50), inactiv VARCHAR(5), availableacc VARCHAR(5));
CREATE TABLE g_clisys (id INTEGER, nr INTEGER, descr VARCHAR(100));
CREATE TABLE g_main (mainid INTEGER PRIMARY KEY AUTOINCREMENT, transid INTEGER, accregid INTEGER, accyear INTEGER,
  regdate DATETIME, numberserietype INTEGER);
CREATE TABLE g_mainl (mainlid INTEGER PRIMARY KEY AUTOINCREMENT, mainid INTEGER, linetype INTEGER, linesubtype INTEGER,
  custvendid INTEGER, invoiceid VARCHAR(50), purchaseid INTEGER, currencysum DECIMAL(19, 4), duedate DATETIME,
  fk_bankacc INTEGER, accid CHAR(10), descmain VARCHAR(100), kid VARCHAR(50), data57 INTEGER, data14 INTEGER,
  data15 INTEGER, currencyid INTEGER, currencyrate DECIMAL(19, 6));
CREATE TABLE g_purc (pk_purcid INTEGER PRIMARY KEY, purchaseid INTEGER);
CREATE TABLE g_system (descr VARCHAR(50), memo TEXT);
CREATE TABLE g_vatcode (vataccid CHAR(10), servicecalcaccid CHAR(10), serviceaccid_1 CHAR(10), sortorder INTEGER);
INSERT INTO g_vatcode VALUES ('2640', '2614', '2645', 5), ('2641', '2614', '2647', 1);
INSERT INTO g_system VALUES ('DataLoaction', 'C:\Mamut\Data');

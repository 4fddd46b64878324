IF OBJECT_ID('dbo.mixed') IS NOT NULL DROP TABLE dbo.mixed;
CREATE TABLE dbo.mixed (id int, big bigint, ratio float, flag bit, seen datetime2(0), markup varchar(20),
                        label nvarchar(20), bytes varbinary(16));
WITH d AS (SELECT v FROM (VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9)) t(v)),
     n AS (SELECT a.v + b.v * 10 + c.v * 100 + e.v * 1000 + f.v * 10000 + g.v * 100000 + 1 AS n
           FROM d a CROSS JOIN d b CROSS JOIN d c CROSS JOIN d e CROSS JOIN d f CROSS JOIN d g)
INSERT INTO dbo.mixed
SELECT n, CAST(n AS bigint) * 1000003, n / 7.0E0, CASE WHEN n % 2 = 0 THEN 1 ELSE 0 END,
       DATEADD(second, n * 61, CAST('2020-01-01' AS datetime2(0))), 'a<b & "c" ' + CAST(n % 1000 AS varchar(4)),
       N'Zürich №' + CAST(n AS nvarchar(7)), HASHBYTES('MD5', CAST(n AS varchar(7)))
FROM n;

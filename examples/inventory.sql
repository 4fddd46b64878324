-- For PostgreSQL. Each batch writes its last result: the first to result.xml, the second to result-1.xml.
CREATE TEMPORARY TABLE hosts (id int, name text, online boolean, last_seen timestamp, disk_gb numeric(8, 2));
INSERT INTO hosts VALUES
    (1, 'mail & web', true, '2026-03-01 08:30:00', 512.5),
    (2, 'backup', false, NULL, 4096);
SELECT * FROM hosts ORDER BY id;
GO
SELECT count(*) AS hosts, sum(disk_gb) AS disk_gb FROM hosts;
GO

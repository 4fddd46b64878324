CREATE TABLE mixed (id int PRIMARY KEY, big bigint, ratio double, flag bool, seen datetime, markup varchar(32),
                    digest char(32), bytes binary(16));
INSERT INTO mixed
SELECT seq, seq * 1000003, seq / 7e0, seq % 2 = 0, TIMESTAMP '2020-01-01 00:00:00' + INTERVAL seq * 61 SECOND,
       CONCAT('a<b & "c" ', seq % 1000), MD5(seq), UNHEX(MD5(seq))
FROM seq_1_to_1000000;

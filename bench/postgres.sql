CREATE TABLE mixed AS
SELECT n AS id,
       n * 1000003::bigint AS big,
       n / 7.0::float8 AS ratio,
       n % 2 = 0 AS flag,
       timestamp '2020-01-01' + n * interval '61 seconds' AS seen,
       'a<b & "c" ' || n % 1000 AS markup,
       md5(n::text) AS digest,
       decode(md5(n::text), 'hex') AS bytes
FROM generate_series(1, 1000000) AS n;
VACUUM ANALYZE mixed;

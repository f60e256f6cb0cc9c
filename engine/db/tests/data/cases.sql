create table cases (id integer, label varchar(12), amount decimal(12,2), f double precision,
                    stamp timestamp);
insert into cases values (1, null, null, null, null);
insert into cases values (2, '', 0, 0, '2024-01-01 00:00:00');
insert into cases values (3, 'abcdefghijkl', -12345.67, -0.0015, '1999-12-31 23:59:59.999999');
insert into cases values (4, 'abcdefghijklmnopq', 99999999.99, 1e20, null);
insert into cases values (5, 'Zürich é', -0.01, 12345678901234567890123, '0001-01-01 00:00:00');
insert into cases values (6, 'tab	here', '1e5', '-2.5E-7', '2024-02-29 12:00:00');
insert into cases values (7, 'x', '12,5', 7, '9999-12-31 23:59:59');
insert into cases values (8, '  pad  ', '-', 1e-300, '2024-01-01');
insert into cases select id + 8, 'row ' || (id + 8), (id + 8) * 1.25, -(id + 8),
                         '2020-03-' || printf('%02d', id) || ' 01:02:03' from cases;
insert into cases select id + 16, 'more ' || (id + 16), -(id + 16) * 10.5, id, null
                  from cases where id <= 6;

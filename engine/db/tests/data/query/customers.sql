-- The customers of the query tests: 25 rows in three cities, a row of NULLs in every column
-- type, names beyond ASCII, and a journal for the statements that change data.
create table customers(id integer primary key, name varchar(40), city varchar(30),
                       amount numeric(12,2), score double precision, joined timestamp,
                       note varchar(20));
insert into customers values
(1, 'Customer 1', 'Zürich', 10.25, 0.25, '2024-01-01 10:20:30', 'n1'),
(2, 'Customer 2', 'Genève', 20.50, 0.5, '2024-01-02 10:20:30', 'n2'),
(3, 'Customer 3', 'Bern', 30.75, 0.75, '2024-01-03 10:20:30', 'n3'),
(4, 'Customer 4', 'Zürich', 41.00, 1.0, '2024-01-04 10:20:30', 'n4'),
(5, 'Customer 5', 'Genève', 51.25, 1.25, '2024-01-05 10:20:30', 'n5'),
(6, 'Customer 6', 'Bern', 61.50, 1.5, '2024-01-06 10:20:30', 'n6'),
(7, 'Ærø Ødegård', 'Zürich', 71.75, 1.75, '2024-01-07 10:20:30', 'n7'),
(8, '日本語の名前', 'Genève', 82.00, 2.0, '2024-01-08 10:20:30', 'n8'),
(9, 'Customer 9', 'Bern', 92.25, 2.25, '2024-01-09 10:20:30', 'n9'),
(10, 'Customer 10', 'Zürich', 102.50, 2.5, '2024-01-10 10:20:30', 'n10'),
(11, 'Customer 11', 'Genève', 112.75, 2.75, '2024-01-11 10:20:30', 'n11'),
(12, 'Customer 12', 'Bern', 123.00, 3.0, '2024-01-12 10:20:30', 'n12'),
(13, 'Customer 13', 'Zürich', 133.25, 3.25, '2024-01-13 10:20:30', 'n13'),
(14, 'Customer 14', 'Genève', 143.50, 3.5, '2024-01-14 10:20:30', 'n14'),
(15, 'Customer 15', 'Bern', 153.75, 3.75, '2024-01-15 10:20:30', 'n15'),
(16, 'Customer 16', 'Zürich', 164.00, 4.0, '2024-01-16 10:20:30', 'n16'),
(17, 'Customer 17', 'Genève', 174.25, 4.25, '2024-01-17 10:20:30', 'n17'),
(18, 'Customer 18', 'Bern', 184.50, 4.5, '2024-01-18 10:20:30', 'n18'),
(19, 'Customer 19', 'Zürich', 194.75, 4.75, '2024-01-19 10:20:30', 'n19'),
(20, 'Customer 20', 'Genève', 205.00, 5.0, '2024-01-20 10:20:30', 'n20'),
(21, 'Customer 21', 'Bern', 215.25, 5.25, '2024-01-21 10:20:30', 'n21'),
(22, 'Customer 22', 'Zürich', 225.50, 5.5, '2024-01-22 10:20:30', 'n22'),
(23, 'Customer 23', 'Genève', 235.75, 5.75, '2024-01-23 10:20:30', 'n23'),
(24, 'Customer 24', 'Bern', 246.00, 6.0, '2024-01-24 10:20:30', 'n24'),
(25, 'Customer 25', 'Zürich', 256.25, 6.25, '2024-01-25 10:20:30', 'n25');
insert into customers values (26, null, null, null, null, null, null);
create table journal(id integer, what varchar(20));
insert into journal values (1, 'first');

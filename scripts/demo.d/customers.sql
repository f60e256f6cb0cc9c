-- The demo's sample database: customers in four cities with what they ordered this year.
create table customers(id integer primary key, name varchar(40), city varchar(30),
                       ordered numeric(12,2), since date);
insert into customers values
(1, 'Ada Brunner', 'Basel', 1250.00, '2019-03-14'),
(2, 'Bruno Keller', 'Bern', 310.50, '2021-07-01'),
(3, 'Chloé Favre', 'Genève', 2890.75, '2018-11-23'),
(4, 'Dario Rossi', 'Lugano', 125.00, '2023-02-02'),
(5, 'Elif Yilmaz', 'Basel', 980.20, '2020-05-30'),
(6, 'Fritz Meier', 'Bern', 45.00, '2024-01-15'),
(7, 'Gilles Dubois', 'Genève', 1530.00, '2017-09-09'),
(8, 'Hanna Schmid', 'Bern', 760.40, '2022-06-18'),
(9, 'Ivo Bianchi', 'Lugano', 2210.10, '2016-04-27'),
(10, 'Julia Weber', 'Basel', 399.99, '2021-12-12'),
(11, 'Kenji Sato', 'Genève', 615.00, '2020-08-08'),
(12, 'Lea Frei', 'Bern', 1875.35, '2019-10-31');

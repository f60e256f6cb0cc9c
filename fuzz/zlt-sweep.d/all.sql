create table cust (id integer, name varchar(20), city varchar(20), amount numeric(10,2));
insert into cust values (1, 'Ann', 'Oslo', 12.5);
insert into cust values (2, 'Bob', 'Oslo', 7.25);
insert into cust values (3, 'Cid', 'Rome', 3);
create table codes (code varchar(5), label varchar(20));
insert into codes values ('A', 'alpha');
insert into codes values ('B', 'beta');

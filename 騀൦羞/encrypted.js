var sealed = 1;

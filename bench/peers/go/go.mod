module kelvobench

go 1.19

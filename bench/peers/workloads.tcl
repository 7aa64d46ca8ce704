# The script benchmark's workloads in Tcl 8.6: tclsh workloads.tcl NAME prints the CPU milliseconds of one timed run.
set iterations 1000000

proc f {a b c} {
    expr {$a + ($b + $c)}
}

proc loopadd {n} {
    set x 0
    for {set i 0} {$i < $n} {incr i} {
        set x [expr {$x + 1}]
    }
    return $x
}

proc aliascall {n} {
    for {set i 0} {$i < $n} {incr i} {
        f 1 2 3
    }
    return [f 1 2 3]
}

proc emptyloop {n} {
    for {set i 0} {$i < $n} {incr i} {
    }
    return 7
}

array set expected [list loopadd $iterations aliascall 6 emptyloop 7]

# CPU time in nanoseconds, as the other engines are timed (Tcl's clock is
# the wall's): the first field of the kernel's schedstat of this thread
proc cpunanoseconds {} {
    set f [open /proc/self/schedstat]
    set fields [read $f]
    close $f
    return [lindex $fields 0]
}
set name [lindex $argv 0]
if {![info exists expected($name)]} {
    puts stderr "unknown workload: $name"
    exit 2
}
# one untimed run compiles the procedures
$name 10
set start [cpunanoseconds]
set got [$name $iterations]
set elapsed [expr {[cpunanoseconds] - $start}]
if {$got != $expected($name)} {
    puts stderr "$name: wrong result $got"
    exit 1
}
puts [format "%.3f" [expr {$elapsed / 1000000.0}]]

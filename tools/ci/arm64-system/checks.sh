# The checks on the emulated arm64 system, run by bash as root from lumiro-ci.service in the
# host's folder /ci: i2c-stub at 0x48 on the real kernel, the package installed with dpkg, the
# programs and the services. Each check's line goes to /ci/out/results as "held: ..." or "not held: ...";
# what the commands print goes to /ci/out/details. Every wait is bounded.
set -u
export PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C DEBIAN_FRONTEND=noninteractive
ci=/ci
results=$ci/out/results
exec >>"$ci/out/details" 2>&1
: >"$results"
work=$(mktemp -d /tmp/lumiro-checks.XXXXXX)
chmod 755 "$work"
cd "$work" || exit 1

# check DESCRIPTION COMMAND...: runs COMMAND, held when it succeeds.
check() {
    local what=$1
    shift
    echo "== $what"
    if "$@"; then
        echo "held: $what" >>"$results"
    else
        echo "not held: $what" >>"$results"
        echo "== not held"
    fi
}
# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
    local seconds=$1 i=0
    shift
    until "$@"; do
        i=$((i + 1))
        [ "$i" -lt $((seconds * 5)) ] || return 1
        sleep 0.2
    done
}
# Runs a command as the package's user, in a folder of its own; $1 the folder.
as_lumiro() {
    local dir=$1
    shift
    (cd "$dir" && setpriv --reuid=lumiro --regid=lumiro --init-groups --inh-caps=-all -- "$@")
}
new_folder() {
    local dir
    dir=$(mktemp -d "$work/$1.XXXXXX")
    chown lumiro: "$dir" 2>/dev/null || chmod 777 "$dir"
    echo "$dir"
}
# The word in register $1 of the chip, as a decimal number.
register() { printf '%d' "$(i2cget -y "$busnr" 0x48 "$1" w)"; }
set_register() { i2cset -y "$busnr" 0x48 "$1" "$2" w; }

# The stub's bus, after the module $1 is loaded with the chip at 0x48.
load_stub() {
    insmod "$ci/$1.ko" chip_addr=0x48 || return 1
    local d
    for d in /sys/class/i2c-dev/i2c-*; do
        [ "$(cat "$d/name" 2>/dev/null)" = "SMBus stub driver" ] || continue
        bus=/dev/${d##*/}
        busnr=${d##*/i2c-}
    done
    [ -n "${bus:-}" ] && udevadm settle --timeout=30 && [ -c "$bus" ]
}

echo "kernel $(uname -r) on $(uname -m); $(systemctl --version | head -n 1)"
modprobe i2c-dev
bus=""
check "i2c-stub built for this kernel loads with its chip at 0x48 (the bus: the i2c-dev device it makes)" \
    load_stub i2c-stub
echo "bus $bus"
plain_debian_device() { [ "$(stat -c '%U:%G %a' "$bus")" = "root:root 600" ]; }
check "before the package, $bus is root's alone on plain Debian (root:root, 0600)" plain_debian_device

# --- The package, its dependencies from the local folder only ------------------------------------
rm -f /etc/apt/sources.list.d/*
echo "deb [trusted=yes] file:$ci/deps ./" >/etc/apt/sources.list
timeout 300 apt-get update -q
lumiro_status() { dpkg-query -W -f='${Status}' lumiro 2>/dev/null; }
left_unconfigured() {
    ! timeout 300 dpkg -i "$ci/lumiro.deb" && [ "$(lumiro_status)" != "install ok installed" ]
}
check "dpkg -i alone leaves lumiro unconfigured: what it Depends on is not on plain Debian" left_unconfigured
completed() {
    timeout 600 apt-get install -f -y --no-install-recommends && [ "$(lumiro_status)" = "install ok installed" ]
}
check "apt-get install -f from the local folder completes it with what its Depends names" completed
libraries_found() {
    local p ok=0
    for p in pulsedemo pulsemeter stressmon lumiro-web; do
        if ldd "/usr/bin/$p" | grep 'not found'; then ok=1; fi
        "/usr/bin/$p" --version || ok=1
    done
    return "$ok"
}
check "every library the four programs load came with the Depends, and each answers --version" libraries_found
udev_rule() {
    local mode
    mode=$(stat -c '%U:%G %a' "$bus")
    echo "$bus: $mode"
    [ "$mode" = "root:i2c 660" ]
}
check "the package's udev rule gives $bus to the i2c group (root:i2c, 0660) at install" udev_rule
in_group() { id -nG lumiro | tr ' ' '\n' | grep -qx i2c; }
check "the package's user lumiro is in the i2c group" in_group
timeout 300 apt-get install -y --no-install-recommends i2c-tools
sees_chip() {
    local grid
    grid=$(i2cdetect -y "$busnr")
    echo "$grid"
    grep -Eq '^40:( +--){8} 48( |$)' <<<"$grid"
}
check "i2cdetect -y $busnr sees the chip at 0x48" sees_chip

# --- The programs on the real kernel's bus --------------------------------------------------------
# $1: a program's W lines; each register's last value there is what the chip must hold now.
writes_in_registers() {
    local reg value ok=0 seen=0
    while read -r reg value; do
        seen=1
        local now
        now=$(register "$reg")
        echo "register $reg: last written $value, the stub holds $now"
        [ "$now" = "$value" ] || ok=1
    done < <(awk '$1 == "W" { last[$2] = $3 } END { for (r in last) print r, last[r] }' "$1")
    [ "$seen" -eq 1 ] && [ "$ok" -eq 0 ]
}
sentinels() { set_register 0x00 0xa5a5 && set_register 0x03 0x5a5a; }

set_register 0x04 0x1234
set_register 0x05 0x0102
sentinels
pm=$(new_folder pulsemeter)
as_lumiro "$pm" env LUMIRO_I2C_BUS="$bus" timeout 120 pulsemeter --seconds 5 --verbose --samples samples.txt \
    >"$pm/out" 2>"$pm/err"
echo "pulsemeter: status $?"; cat "$pm/err"
check "pulsemeter's register writes are in the stub's registers (i2cget)" writes_in_registers "$pm/err"
reads_count() {
    local counts
    counts=$(awk '$1 == "sample" { print $3 }' "$pm/samples.txt" | sort | uniq -c)
    echo "counts read (how many, value): $counts"
    [ "$(awk '$1 == "sample"' "$pm/samples.txt" | wc -l)" -ge 20 ] && [ "$(echo "$counts" | awk '{ print $2 }')" = 4660 ]
}
check "pulsemeter reads the ALS word the test set (0x1234 is 4660; swapped bytes would be 13330)" reads_count

sentinels
sm=$(new_folder stressmon)
cp /usr/share/lumiro/coeffnoise.dat "$sm/"
as_lumiro "$sm" env LUMIRO_I2C_BUS="$bus" timeout -s INT 8 stressmon >"$sm/out" 2>"$sm/err"
echo "stressmon: status $?"; head -n 5 "$sm/out"; cat "$sm/err"
check "stressmon's register writes are in the stub's registers" writes_in_registers "$sm/out"

sentinels
pd=$(new_folder pulsedemo)
as_lumiro "$pd" env LUMIRO_I2C_BUS="$bus" timeout -s INT 4 pulsedemo >"$pd/out" 2>"$pd/err"
echo "pulsedemo: status $?, $(wc -l <"$pd/out") lines"; head -n 12 "$pd/out"; cat "$pd/err"
check "pulsedemo's register writes are in the stub's registers" writes_in_registers <(head -n 20 "$pd/out")

# Without the group: as nobody, each program names the bus and the refusal, and ends with 1.
refused() {
    local p dir ok=0
    for p in pulsemeter stressmon pulsedemo; do
        dir=$(mktemp -d "$work/nobody.XXXXXX")
        cp /usr/share/lumiro/coeffnoise.dat "$dir/"
        chmod 777 "$dir"
        (cd "$dir" && setpriv --reuid=nobody --regid=nogroup --clear-groups -- \
            env LUMIRO_I2C_BUS="$bus" timeout 60 "$p" >out 2>err)
        local status=$?
        echo "$p as nobody: status $status: $(cat "$dir/err")"
        [ "$status" -eq 1 ] && grep -q "on $bus: open: Permission denied" "$dir/err" || ok=1
    done
    return "$ok"
}
check "without the i2c group each program says \"$bus: open: Permission denied\" and ends with status 1" refused

# The test that qemu-user cannot run: the kernel's answer to I2C_SLAVE on what is not an adapter.
enotty() {
    (cd "$work" && timeout 120 "$ci/test_i2c" --gtest_filter='I2cBusTest.SetUpFailsCleanlyOnAnythingButAnAdapter')
}
check "I2cBusTest.SetUpFailsCleanlyOnAnythingButAnAdapter holds on the real kernel (ENOTTY)" enotty

# --- A pulse through the real kernel ----------------------------------------------------------
pulse=$(new_folder pulse)
timeout 120 "$ci/als-pulse" "$bus" 72 40 &
helper=$!
as_lumiro "$pulse" env LUMIRO_I2C_BUS="$bus" timeout 120 pulsemeter --seconds 30 >"$pulse/out" 2>"$pulse/err"
echo "pulsemeter on the pulse: status $?"; cat "$pulse/out" "$pulse/err"
kill "$helper" 2>/dev/null
wait "$helper" 2>/dev/null
finds_beats() {
    local beats median
    beats=$(awk '$1 == "beat" { print $6 }' "$pulse/out" | wc -l)
    median=$(awk '$1 == "beat" { print $6 }' "$pulse/out" | sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }')
    echo "$beats beats, median rate ${median:-none}"
    [ "$beats" -ge 15 ] && [ "${median:-0}" -ge 69 ] && [ "${median:-0}" -le 75 ]
}
check "pulsemeter finds the beats of a 72 bpm pulse the helper plays in the stub's ALS register" finds_beats

# --- The services under systemd -------------------------------------------------------------------
mkdir -p /srv/lumiro-probe
chown lumiro: /srv/lumiro-probe
for unit in lumiro-stressmon lumiro-web; do
    mkdir -p "/etc/systemd/system/$unit.service.d"
    # The unit's own comment says how: the bus and the device allowed, together.
    printf '[Service]\nEnvironment=LUMIRO_I2C_BUS=%s\nDeviceAllow=%s rw\n' "$bus" "$bus" \
        >"/etc/systemd/system/$unit.service.d/bus.conf"
    # A write outside the state folder, tried in the unit's own sandbox before it starts: the
    # folder is lumiro's, so only the hardening can refuse it.
    printf '%s\n' '[Service]' \
        "ExecStartPre=-/bin/sh -c 'touch /srv/lumiro-probe/$unit 2>/var/lib/lumiro/probe-$unit || echo refused >>/var/lib/lumiro/probe-$unit'" \
        >"/etc/systemd/system/$unit.service.d/probe.conf"
done
systemctl daemon-reload
main_pid() { systemctl show -p MainPID --value "$1"; }
running() { [ "$(systemctl is-active "$1")" = active ] && [ "$(main_pid "$1")" != 0 ]; }
service_checks() {
    local unit=$1 line=$2
    systemctl start "$unit"
    active() {
        wait_for 60 running "$unit" && sleep 5 && running "$unit" && systemctl status --no-pager "$unit" &&
            systemctl status --no-pager "$unit" | grep -q 'Active: active (running)'
    }
    check "$unit.service starts under systemd and stays active (systemctl status)" active
    journal() { wait_for 60 sh -c "journalctl -u $unit --no-pager | grep -q \"\$0\"" "$line"; }
    check "journalctl -u $unit shows its lines (\"$line\")" journal
    [ "$unit" = lumiro-web ] && web_checks
    restarted() {
        local before
        before=$(main_pid "$unit")
        kill -9 "$before" || return 1
        wait_for 60 sh -c '[ "$(systemctl is-active "$0")" = active ] && p=$(systemctl show -p MainPID --value "$0") && [ "$p" != 0 ] && [ "$p" != "$1" ]' \
            "$unit" "$before" &&
            echo "main process $before killed, now $(main_pid "$unit"), restarts $(systemctl show -p NRestarts --value "$unit")"
    }
    check "a kill -9 of $unit's main process is restarted" restarted
    stops() {
        local limit start end
        limit=$(systemctl show -p TimeoutStopUSec --value "$unit")
        start=$(date +%s%N)
        timeout 300 systemctl stop "$unit"
        end=$(date +%s%N)
        echo "stopped in $(((end - start) / 1000000)) ms (TimeoutStopUSec=$limit), $(systemctl show -p Result --value "$unit")"
        [ "$(systemctl is-active "$unit")" = inactive ] && [ "$(systemctl show -p Result --value "$unit")" = success ] &&
            [ $(((end - start) / 1000000000)) -lt 90 ]
    }
    check "systemctl stop $unit stops it cleanly within its timeout" stops
    exposure() {
        local line
        systemd-analyze security --no-pager "$unit.service"
        line=$(systemd-analyze security --no-pager "$unit.service" | grep 'Overall exposure level')
        echo "$line"
        grep -Eq 'level for [^:]*: [0-1]\.[0-9] ' <<<"$line"
    }
    check "systemd-analyze security rates $unit's exposure below 2.0" exposure
    write_refused() {
        cat "/var/lib/lumiro/probe-$unit"
        [ ! -e "/srv/lumiro-probe/$unit" ] && grep -q 'Read-only file system' "/var/lib/lumiro/probe-$unit"
    }
    check "$unit cannot write outside its state folder (a folder of lumiro's is read-only to it)" write_refused
}
web_checks() {
    local tok
    tok=$(cat /var/lib/lumiro/token)
    page() {
        wait_for 60 sh -c 'curl -fsS -o "$0" -H "X-Lumiro-Token: $1" "http://127.0.0.1:8080/?token=$1"' \
            "$work/page.html" "$tok" && grep -q '<title>Lumiro' "$work/page.html"
    }
    check "curl reaches lumiro-web's page on 127.0.0.1:8080 inside the system" page
}
service_checks lumiro-stressmon "Initialized Sensor"
service_checks lumiro-web "open http://127.0.0.1:8080/?token="

# --- A sensor that stops answering mid-run, then answers again ---------------------------------------
rmmod_free() { rmmod i2c_stub; }
check "i2c-stub unloads once the programs are done with its bus (none holds it)" rmmod_free
bus=""
check "the stub with a movable chip loads at 0x48" load_stub i2c-stub-unplug
set_register 0x04 20000
up=$(new_folder unplug-pulsemeter)
us=$(new_folder unplug-stressmon)
cp /usr/share/lumiro/coeffnoise.dat "$us/"
as_lumiro "$up" env LUMIRO_I2C_BUS="$bus" timeout 120 pulsemeter --seconds 24 >"$up/out" 2>"$up/err" &
pm_pid=$!
sleep 4
in_use() { ! rmmod i2c_stub_unplug; }
check "the kernel keeps the stub while a program holds its bus (rmmod refused)" in_use
# One sensor, one owner: the bus's flock on the real kernel's device.
second_refused() {
    local status
    as_lumiro "$us" env LUMIRO_I2C_BUS="$bus" timeout 60 stressmon >"$us/second.out" 2>"$us/second.err"
    status=$?
    echo "a second program on the bus: status $status: $(cat "$us/second.err")"
    [ "$status" -eq 1 ] && grep -q "the sensor at 0x48 is in use on $bus: flock: Resource temporarily unavailable" \
        "$us/second.err"
}
check "stressmon started while pulsemeter holds the bus is refused (\"the sensor at 0x48 is in use\"), status 1" \
    second_refused
sleep 4
echo 0x49 >/sys/module/i2c_stub_unplug/parameters/chip_addr
sleep 5
echo 0x48 >/sys/module/i2c_stub_unplug/parameters/chip_addr
wait "$pm_pid"
pm_status=$?
echo "pulsemeter: status $pm_status"; cat "$up/out" "$up/err"
pulsemeter_rides_it_out() {
    [ "$pm_status" -eq 0 ] && grep -qx 'sensor read failed' "$up/out" &&
        grep -q 'the sensor does not answer' "$up/err" && grep -q 'the sensor answers again' "$up/err"
}
check "pulsemeter: \"sensor read failed\" when the chip stops answering mid-run, on again when it answers, status 0" \
    pulsemeter_rides_it_out
# stressmon after it, on its own: the bus is free once pulsemeter has ended.
as_lumiro "$us" env LUMIRO_I2C_BUS="$bus" timeout 120 stressmon >"$us/out" 2>"$us/err" &
sm_pid=$!
sleep 8
echo 0x49 >/sys/module/i2c_stub_unplug/parameters/chip_addr
sleep 5
echo 0x48 >/sys/module/i2c_stub_unplug/parameters/chip_addr
sleep 5
kill -INT "$(pgrep -u lumiro -x stressmon)" 2>/dev/null
wait "$sm_pid"
sm_status=$?
echo "stressmon: status $sm_status"; cat "$us/err"; tail -n 5 "$us/out"
stressmon_rides_it_out() {
    grep -q 'the sensor does not answer' "$us/err" && grep -q 'the sensor answers again' "$us/err"
}
check "stressmon notes the chip's silence mid-run and its answer again, and runs on" stressmon_rides_it_out

# --- Removal and purge ------------------------------------------------------------------------------
# $1 the unit running when dpkg -r comes (the two never run together).
removed() {
    local ok=0 p unit state
    for unit in lumiro-stressmon lumiro-web; do
        state=$(systemctl is-active "$unit")
        echo "$unit: $state"
        [ "$state" = inactive ] || [ "$state" = unknown ] || ok=1
    done
    pgrep -l -u lumiro && ok=1
    for p in pulsedemo pulsemeter stressmon lumiro-web; do [ ! -e "/usr/bin/$p" ] || ok=1; done
    [ "$(lumiro_status)" = "deinstall ok config-files" ] || ok=1
    return "$ok"
}
for unit in lumiro-stressmon lumiro-web; do
    [ "$(lumiro_status)" = "install ok installed" ] || timeout 300 dpkg -i "$ci/lumiro.deb"
    systemctl start "$unit"
    sleep 3
    systemctl status --no-pager "$unit"
    timeout 300 dpkg -r lumiro
    check "dpkg -r with $unit started stops both units and removes the programs" removed
done
timeout 300 dpkg -P lumiro
purged() {
    ls -la /var/lib/lumiro
    [ -z "$(lumiro_status)" ] || [ "$(lumiro_status)" = "unknown ok not-installed" ] || return 1
    [ -e /var/lib/lumiro/eventlog.txt ] && [ ! -e /usr/lib/systemd/system/lumiro-stressmon.service ]
}
check "dpkg -P removes the package and keeps /var/lib/lumiro with its records, as the package says" purged

echo "checks: finished" >>"$results"

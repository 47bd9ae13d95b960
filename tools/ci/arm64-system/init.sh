# The emulated system's first program, /init of its initramfs (run by busybox's sh; the stage
# writes the interpreter line when it packs the initramfs): loads the drivers of the disc, mounts
# the root file system from it, then installs the system's packages on its first boot or hands
# over to systemd on every later one.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for module in $(cat /modules); do
    insmod "/lib/modules/$module" || echo "initramfs: insmod $module failed"
done
tries=0
while [ ! -b /dev/vda ] && [ "$tries" -lt 300 ]; do
    sleep 0.1
    tries=$((tries + 1))
done
if ! mount -t ext4 -o rw /dev/vda /root; then
    echo "initramfs: mount /dev/vda: the root file system is not there"
    poweroff -f
fi
if grep -qw lumiro.firstboot /proc/cmdline; then
    mount --bind /dev /root/dev
    mount -t proc proc /root/proc
    mount -t sysfs sys /root/sys
    mount -t tmpfs tmp /root/run
    if chroot /root /bin/sh /usr/local/sbin/lumiro-firstboot; then
        echo "lumiro-firstboot: done"
    else
        echo "lumiro-firstboot: failed"
    fi
    umount /root/run /root/sys /root/proc /root/dev
    umount /root
    sync
    poweroff -f
fi
umount /sys /proc
mount --move /dev /root/dev
exec switch_root /root /sbin/init

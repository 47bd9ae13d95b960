# Sourced by 22-arm64-system.sh: how the system image is made. Its key (the stage's $key) is made
# of this file, init.sh, firstboot.sh and lumiro-ci.service, the kernel's version and the package
# versions, so a change here makes a new image.
#   build_image DIR   the image in DIR: vmlinuz, initrd.img, root.img (after its first boot),
#                     i2c-stub.ko and i2c-stub-unplug.ko; the work is done in $cache/build.PID

# What the root file system is made of: the essential set, then these and what they need.
system_packages="apt,systemd,systemd-sysv,udev,dbus,kmod,procps,curl"
# The initramfs's drivers, in loading order, for the disc and its file system.
initramfs_modules="drivers/virtio/virtio_mmio drivers/block/virtio_blk lib/crc16 fs/mbcache fs/jbd2/jbd2
  crypto/crc32c_generic fs/ext4/ext4"

# Boots an image: $1 its folder, $2 the kernel's extra arguments, $3 the seconds allowed, $4 the
# console's log; the rest are qemu's further arguments. No network device at all.
boot() {
  local dir=$1 append=$2 seconds=$3 console=$4
  shift 4
  timeout --kill-after=10 "$seconds" qemu-system-aarch64 -M virt -cpu cortex-a53 -smp 2 -m 2048 \
    -display none -monitor none -serial "file:$console" -no-reboot -nic none \
    -kernel "$dir/vmlinuz" -initrd "$dir/initrd.img" \
    -append "console=ttyAMA0 root=/dev/vda rw panic=1 $append" \
    -device virtio-rng-device "$@"
}

# Debian's sources for arm64, as this machine's apt has them.
debian_sources() {
  apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Origin: Debian' \
    'Identifier: Packages' 'Architecture: arm64' | sort -u | sed 's/^/deb /'
}

build_image() {
  local target=$1
  work=$cache/build.$$
  rm -rf "$work"
  mkdir -p "$work/debs" "$work/kernel"
  chmod 755 "$work" "$work/debs"
  trap 'rm -rf "$work"' EXIT
  note "image $key: downloading the kernel $kernel_release ($kernel_version), its headers and source"
  (cd "$work/debs" && apt-get download -q "linux-image-$kernel_release:arm64=$kernel_version" \
     "linux-headers-$kernel_release:arm64=$kernel_version" "linux-headers-$kernel_abi-common=$kernel_version" \
     "linux-kbuild-6.1=$kernel_version" "linux-source-6.1=$kernel_version" busybox-static:arm64 2>&1 |
     grep -v '^W: Download is performed unsandboxed' || true)
  local d
  for d in "$work"/debs/linux-image-* "$work"/debs/linux-headers-* "$work"/debs/linux-kbuild-*; do
    dpkg-deb -x "$d" "$work/kernel"
  done
  cp "$work/kernel/boot/vmlinuz-$kernel_release" "$work/vmlinuz"

  note "building i2c-stub for $kernel_release"
  local headers=$work/kernel/usr/src/linux-headers-$kernel_release
  # The headers name their common half by its installed path; here it is unpacked beside them.
  sed -i "s|/usr/src/|$work/kernel/usr/src/|" "$headers/Makefile"
  mkdir -p "$work/stub" "$work/stub-unplug"
  dpkg-deb --fsys-tarfile "$work"/debs/linux-source-6.1_*.deb | tar -xO ./usr/src/linux-source-6.1.tar.xz |
    tar -xJO linux-source-6.1/drivers/i2c/i2c-stub.c >"$work/stub/i2c-stub.c"
  echo 'obj-m := i2c-stub.o' >"$work/stub/Kbuild"
  # The same stub with its chip's address writable at run time: moving the chip away from 0x48
  # is a sensor that stops answering mid-run, as with a wire coming loose.
  sed 's/module_param_array(chip_addr, ushort, NULL, S_IRUGO);/module_param_array(chip_addr, ushort, NULL, S_IRUGO | S_IWUSR);/' \
    "$work/stub/i2c-stub.c" >"$work/stub-unplug/i2c-stub-unplug.c"
  grep -q 'chip_addr, ushort, NULL, S_IRUGO | S_IWUSR' "$work/stub-unplug/i2c-stub-unplug.c" ||
    { echo "i2c-stub.c: its chip_addr parameter is not as expected" >&2; exit 1; }
  echo 'obj-m := i2c-stub-unplug.o' >"$work/stub-unplug/Kbuild"
  local m
  for m in stub stub-unplug; do
    make -s -C "$headers" M="$work/$m" ARCH=arm64 CROSS_COMPILE=aarch64-linux-gnu- modules >"$work/$m.log" 2>&1 ||
      { cat "$work/$m.log" >&2; exit 1; }
    cp "$work/$m"/*.ko "$work/"
  done

  note "unpacking the root file system (mmdebstrap, extract only: nothing arm64 runs on this host)"
  mmdebstrap --quiet --variant=extract --architectures=arm64 --skip=cleanup/apt/cache \
    --include='?essential' --include="$system_packages" bookworm "$work/root" "$(debian_sources)"
  # The kernel's modules, unpacked beside the system rather than installed: its package would
  # bring an initramfs generator this system boots without.
  dpkg-deb -x "$work"/debs/linux-image-*.deb "$work/root"
  # The essential packages and all they need, for dpkg to install before apt can run.
  local deb
  for deb in "$work"/root/var/cache/apt/archives/*.deb; do
    dpkg-deb -f "$deb" Package Essential Depends Pre-Depends Provides
    echo "File: ./${deb##*/}"
    echo
  done | python3 -c '
import re, sys
packages = {}
for block in sys.stdin.read().split("\n\n"):
    fields = dict(line.split(": ", 1) for line in block.splitlines() if ": " in line)
    if "Package" in fields:
        packages[fields["Package"]] = fields
provider = {name: name for name in packages}
for name, f in packages.items():
    for p in f.get("Provides", "").split(","):
        if p.strip():
            provider.setdefault(re.split(r"[ (]", p.strip())[0], name)
todo = [n for n, f in packages.items() if f.get("Essential") == "yes"]
needed = set()
while todo:
    name = todo.pop()
    if name in needed:
        continue
    needed.add(name)
    f = packages[name]
    for dep in (f.get("Depends", "") + "," + f.get("Pre-Depends", "")).split(","):
        for alt in dep.split("|"):
            alt = re.split(r"[ (:]", alt.strip())[0]
            if alt in provider:
                todo.append(provider[alt])
                break
print("\n".join(sorted(packages[n]["File"] for n in needed)))
' >"$work/root/var/cache/apt/archives/essential.list"
  install -D -m 644 "$here/firstboot.sh" "$work/root/usr/local/sbin/lumiro-firstboot"
  install -D -m 644 "$here/lumiro-ci.service" "$work/root/etc/systemd/system/lumiro-ci.service"

  note "the initramfs: busybox and the disc's drivers"
  local initrd=$work/initrd modules=$work/kernel/lib/modules/$kernel_release/kernel
  mkdir -p "$initrd"/{bin,dev,proc,sys,root,lib/modules}
  dpkg-deb --fsys-tarfile "$work"/debs/busybox-static_*.deb | tar -xO ./bin/busybox >"$initrd/bin/busybox"
  chmod 755 "$initrd/bin/busybox"
  { echo '#!/bin/busybox sh'; cat "$here/init.sh"; } >"$initrd/init"
  chmod 755 "$initrd/init"
  for m in $initramfs_modules; do
    cp "$modules/$m.ko" "$initrd/lib/modules/"
    basename "$m.ko" >>"$initrd/modules"
  done
  (cd "$initrd" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/initrd.img"

  note "the disc image, then its first boot: dpkg installs every package in the emulated system"
  mke2fs -q -t ext4 -L lumiro -E root_owner=0:0 -d "$work/root" "$work/root.img" 3G
  rm -rf "$work/root"
  if ! boot "$work" lumiro.firstboot 1500 "$work/firstboot.log" \
         -drive "file=$work/root.img,format=raw,if=none,id=root" -device virtio-blk-device,drive=root ||
     ! grep -q '^lumiro-firstboot: done' "$work/firstboot.log"; then
    cp "$work/firstboot.log" "$cache/firstboot-failed.log"
    echo "the image's first boot did not finish; its console's errors and end" \
      "(all of it in $cache/firstboot-failed.log):" >&2
    grep -E -A3 '^(dpkg|E): |rror' "$work/firstboot.log" | head -n 60 >&2 || true
    tail -n 30 "$work/firstboot.log" >&2
    exit 1
  fi
  mkdir -p "$work/image"
  mv "$work/vmlinuz" "$work/initrd.img" "$work/root.img" "$work"/*.ko "$work/image/"
  # Only the image in use is kept.
  find "$cache" -mindepth 1 -maxdepth 1 -type d ! -name "build.*" -exec rm -rf {} +
  mv "$work/image" "$target"
  rm -rf "$work"
  trap - EXIT
  note "image $key ready"
}

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>BurnCtrlMcu</name>
    <message>
        <source>Cannot make a folder for the run&apos;s files in %1.</source>
        <translation>无法在 %1 中为本次运行的文件创建文件夹。</translation>
    </message>
    <message>
        <source>%1 would be written at %2, in the model&apos;s SRAM %3, which a burn does not write: the burn address must not be less than 0x%4, and the maximum burn address must not exceed 0x%5. Nothing was burnt.</source>
        <translation>%1 将被写入 %2，位于该型号的 SRAM %3 中，烧写不会写入该区域：烧录地址不能小于 0x%4，最大烧录地址不能超过 0x%5。未烧写任何内容。</translation>
    </message>
    <message>
        <source>%1 would be written at %2: the burn address must not be less than 0x%3, and the maximum burn address must not exceed 0x%4. Nothing was burnt.</source>
        <translation>%1 将被写入 %2：烧录地址不能小于 0x%3，最大烧录地址不能超过 0x%4。未烧写任何内容。</translation>
    </message>
    <message>
        <source>first</source>
        <translation>第一个</translation>
    </message>
    <message>
        <source>second</source>
        <translation>第二个</translation>
    </message>
    <message>
        <source>%1 would have the board erase %2%3, which reaches into the %4 protect area %5. Nothing was burnt: move the image or change the protect areas.</source>
        <translation>%1 会使单板擦除 %2%3，这会进入%4保护区 %5。未烧写任何内容：请移动该镜像或修改保护区。</translation>
    </message>
    <message>
        <source>No valid flash file. %1 lies entirely inside the first protect area %2, which a burn leaves as it is: nothing of it would be written.</source>
        <translation>没有有效的烧写文件。%1 完全位于第一个保护区 %2 内，烧写不会改动该区域：它的任何内容都不会被写入。</translation>
    </message>
    <message>
        <source>No MCU model is set for the command line (mcu_command_line/MODEL in %1).</source>
        <translation>未为命令行设置 MCU 型号（%1 中的 mcu_command_line/MODEL）。</translation>
    </message>
    <message>
        <source>The transfer method %1 in %2 is not one of 0 to 6.</source>
        <translation>%2 中的传输方式 %1 不在 0 到 6 之间。</translation>
    </message>
    <message>
        <source>The command line burns a named MCU model; &quot;%1&quot; is not one.</source>
        <translation>命令行只烧录已命名的 MCU 型号；“%1”不是其中之一。</translation>
    </message>
    <message>
        <source>The MCU transfer method is UART: give the port with -com:.</source>
        <translation>MCU 传输方式为 UART：请用 -com: 指定端口。</translation>
    </message>
    <message>
        <source>Cannot open %1: %2.</source>
        <translation>无法打开 %1：%2。</translation>
    </message>
    <message>
        <source>%1 is not an Intel HEX file with data: %2</source>
        <translation>%1 不是含有数据的 Intel HEX 文件：%2</translation>
    </message>
    <message>
        <source>Cannot write the image of %1 into %2.</source>
        <translation>无法把 %1 的镜像写入 %2。</translation>
    </message>
    <message>
        <source>Error: Open serial %1 failed, It may be caused by the following reasons:
</source>
        <translation>错误：打开串口 %1 失败，可能由以下原因导致：
</translation>
    </message>
    <message>
        <source>1. The baud rate of the serial port on the mainboard cannot be greater than 115200. This restriction does not apply to the USB serial port.</source>
        <translation>1. 主板串口的波特率不能大于 115200，USB 串口不受此限制。</translation>
    </message>
    <message>
        <source>2. check baud rate is correct.</source>
        <translation>2. 检查波特率是否正确。</translation>
    </message>
    <message>
        <source>3. Check whether the port is occupied by other devices or programs.</source>
        <translation>3. 检查端口是否被其他设备或程序占用。</translation>
    </message>
    <message>
        <source>4. Check whether the target board is correctly connected to the selected port.</source>
        <translation>4. 检查目标板是否正确连接到所选端口。</translation>
    </message>
    <message>
        <source>5. Check whether the target board is powered on.</source>
        <translation>5. 检查目标板是否已上电。</translation>
    </message>
    <message>
        <source>Connecting to Debugger failed. Please check:
</source>
        <translation>连接调试器失败，请检查：
</translation>
    </message>
</context>
<context>
    <name>EmbervoxSpace::BurnCtrlMcu</name>
    <message>
        <source>No file is given.
</source>
        <translation>未指定文件。
</translation>
    </message>
    <message>
        <source>The %1 file does not exist. Please check the file path.</source>
        <translation>文件 %1 不存在，请检查文件路径。</translation>
    </message>
    <message>
        <source>Failed to read %1.</source>
        <translation>读取 %1 失败。</translation>
    </message>
    <message>
        <source> Check whether you have the read permission on the file or whether the file is open.
</source>
        <translation> 请检查是否有该文件的读取权限，或该文件是否已被打开。
</translation>
    </message>
    <message>
        <source>Please connect the device first.</source>
        <translation>请先连接设备。</translation>
    </message>
    <message>
        <source>This package is encrypted. The MCU burn library takes images as files, and decrypted firmware is never written to disk: burn the plain package instead.
</source>
        <translation>该固件包已加密。MCU 烧录库以文件形式读取镜像，而解密后的固件从不写入磁盘：请改为烧录未加密的固件包。
</translation>
    </message>
    <message>
        <source>No image is selected for burning.
</source>
        <translation>未选择要烧录的镜像。
</translation>
    </message>
    <message>
        <source>The burn address cannot be empty.</source>
        <translation>烧录地址不能为空。</translation>
    </message>
    <message>
        <source>The burn address %1 of %2 is not a number.</source>
        <translation>%2 的烧录地址 %1 不是数字。</translation>
    </message>
    <message>
        <source>The burning address must be a multiple of %1.</source>
        <translation>烧录地址必须是 %1 的整数倍。</translation>
    </message>
    <message>
        <source>The file index or size of %1 is not a number.</source>
        <translation>%1 的文件偏移或大小不是数字。</translation>
    </message>
    <message>
        <source>%1 ends before the image %2 does.</source>
        <translation>%1 在镜像 %2 结束之前就已结束。</translation>
    </message>
    <message>
        <source>The image %1 is empty.</source>
        <translation>镜像 %1 为空。</translation>
    </message>
    <message>
        <source>Failed to create folder.</source>
        <translation>创建文件夹失败。</translation>
    </message>
    <message>
        <source>
Burned successfully.
</source>
        <translation>
烧录成功。
</translation>
    </message>
    <message>
        <source>Erase failed.
</source>
        <translation>擦除失败。
</translation>
    </message>
    <message>
        <source>Burned failed.
</source>
        <translation>烧录失败。
</translation>
    </message>
    <message>
        <source>File burning failed.</source>
        <translation>文件烧录失败。</translation>
    </message>
    <message>
        <source>Failed to upgrade the loader.
</source>
        <translation>升级 Loader 失败。
</translation>
    </message>
    <message>
        <source>
Check successfully.
</source>
        <translation>
校验成功。
</translation>
    </message>
    <message>
        <source>Check failed.
</source>
        <translation>校验失败。
</translation>
    </message>
    <message>
        <source>
Failed to read back.
</source>
        <translation>
回读失败。
</translation>
    </message>
    <message>
        <source>Running failed.
</source>
        <translation>运行失败。
</translation>
    </message>
    <message>
        <source>Running successfully.
</source>
        <translation>运行成功。
</translation>
    </message>
    <message>
        <source>The chip id 0x%1 is not one of the selected model&apos;s.</source>
        <translation>芯片 ID 0x%1 不属于所选型号。</translation>
    </message>
    <message>
        <source>Connection cancelled.
</source>
        <translation>连接已取消。
</translation>
    </message>
    <message>
        <source>The board has left its place in the middle of its burn.
</source>
        <translation>板子在烧录过程中已离开其工位。
</translation>
    </message>
    <message>
        <source>Chip recognition failed. Reselect the chip and connect.</source>
        <translation>芯片识别失败，请重新选择芯片并连接。</translation>
    </message>
    <message>
        <source>Failed to obtain chip id. Please reconnect.</source>
        <translation>获取芯片 ID 失败，请重新连接。</translation>
    </message>
    <message>
        <source>Connect failed.
</source>
        <translation>连接失败。
</translation>
    </message>
    <message>
        <source>Connect successfully.
</source>
        <translation>连接成功。
</translation>
    </message>
    <message>
        <source>Please reset the device, the waiting time is about 30 seconds.
</source>
        <translation>请复位设备，等待时间约 30 秒。
</translation>
    </message>
    <message>
        <source>Connection failed.</source>
        <translation>连接失败。</translation>
    </message>
    <message>
        <source>Readback failed.</source>
        <translation>回读失败。</translation>
    </message>
    <message>
        <source>Reconnect failed.</source>
        <translation>重新连接失败。</translation>
    </message>
    <message>
        <source>Failed to close the device.
</source>
        <translation>关闭设备失败。
</translation>
    </message>
    <message>
        <source>Open %1 failed.
</source>
        <translation>打开 %1 失败。
</translation>
    </message>
    <message>
        <source>Burned loader failed.
</source>
        <translation>烧录 Loader 失败。
</translation>
    </message>
    <message>
        <source>Erase length less than 1.</source>
        <translation>擦除长度小于 1。</translation>
    </message>
    <message>
        <source>No file is given for the read-back.
</source>
        <translation>未指定回读文件。
</translation>
    </message>
    <message>
        <source>%1 is a folder. Please choose a file for the read-back.
</source>
        <translation>%1 是文件夹，请为回读选择一个文件。
</translation>
    </message>
    <message>
        <source>%1 is a file to burn and cannot take the read-back. Please choose another file.
</source>
        <translation>%1 是待烧录的文件，不能用于保存回读数据，请选择其他文件。
</translation>
    </message>
    <message>
        <source>Read failed.
</source>
        <translation>读取失败。
</translation>
    </message>
    <message>
        <source>Start reading.
</source>
        <translation>开始读取。
</translation>
    </message>
    <message>
        <source>Please connect the device first.
</source>
        <translation>请先连接设备。
</translation>
    </message>
    <message>
        <source>Read successfully.
</source>
        <translation>读取成功。
</translation>
    </message>
    <message>
        <source>Start erase %1 %2.
</source>
        <translation>开始擦除 %1 %2。
</translation>
    </message>
    <message>
        <source>Erase successfully.
</source>
        <translation>擦除成功。
</translation>
    </message>
    <message>
        <source>Get parameter failed.
</source>
        <translation>获取参数失败。
</translation>
    </message>
    <message>
        <source>Readback verification failed.</source>
        <translation>回读校验失败。</translation>
    </message>
    <message>
        <source>Reset failed.</source>
        <translation>复位失败。</translation>
    </message>
    <message>
        <source>Set parameter successfully.
</source>
        <translation>设置参数成功。
</translation>
    </message>
    <message>
        <source>JTAG/SWD cannot be unprotected, please choose other connection methods.</source>
        <translation>JTAG/SWD 无法解除保护，请选择其他连接方式。</translation>
    </message>
    <message>
        <source>Unprotection failed.</source>
        <translation>解除保护失败。</translation>
    </message>
    <message>
        <source>Disconnected. Please wait for the chip to complete the rollback process and reconnect.</source>
        <translation>已断开连接。请等待芯片完成回滚后重新连接。</translation>
    </message>
    <message>
        <source>%1 is a file to burn and cannot hold the parameters. Please choose another file.</source>
        <translation>%1 是待烧录的文件，不能用于保存参数，请选择其他文件。</translation>
    </message>
    <message>
        <source>Erase failed.</source>
        <translation>擦除失败。</translation>
    </message>
    <message>
        <source>Failed to set parameters.</source>
        <translation>设置参数失败。</translation>
    </message>
</context>
</TS>

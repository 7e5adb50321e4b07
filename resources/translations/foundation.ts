<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>MyStringClass::StringClass</name>
    <message>
        <source>No file selected. Please confirm.</source>
        <translation>未选择文件，请确认。</translation>
    </message>
    <message>
        <source>COM will disconnect and button will disable if you click OK. Are you sure you want to continue?</source>
        <translation>点击确定后串口将断开，按钮将被禁用。确定要继续吗？</translation>
    </message>
    <message>
        <source>Connection lost</source>
        <translation>连接已断开</translation>
    </message>
    <message>
        <source>Failed to open file.</source>
        <translation>打开文件失败。</translation>
    </message>
    <message>
        <source>Failed to open COM%1. Check whether COM is busy or does not exist.</source>
        <translation>打开COM%1失败。请检查串口是否被占用或不存在。</translation>
    </message>
    <message>
        <source>Set result </source>
        <translation>设置结果 </translation>
    </message>
    <message>
        <source>All images burnt successfully.</source>
        <translation>所有镜像烧录成功。</translation>
    </message>
    <message>
        <source>Images burn failed.
</source>
        <translation>镜像烧录失败。
</translation>
    </message>
    <message>
        <source>Start burning </source>
        <translation>开始烧录 </translation>
    </message>
    <message>
        <source>Overwrite existing file.</source>
        <translation>覆盖已有文件。</translation>
    </message>
    <message>
        <source>Cmd failed.</source>
        <translation>命令执行失败。</translation>
    </message>
    <message>
        <source>ACK fail return:%1</source>
        <translation>ACK失败，返回值：%1</translation>
    </message>
    <message>
        <source>Upload end.</source>
        <translation>上传结束。</translation>
    </message>
    <message>
        <source>Wait connect success flag timeout.</source>
        <translation>等待连接成功标志超时。</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>断开连接</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>正在连接...</translation>
    </message>
    <message>
        <source>No valid COM.</source>
        <translation>没有可用的串口。</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>Burn Files(*.hbin *.hnv *.bin *.fwpkg *.tlv *.hex *.xml)</source>
        <translation>烧录文件(*.hbin *.hnv *.bin *.fwpkg *.tlv *.hex *.xml)</translation>
    </message>
    <message>
        <source>Please connect first.</source>
        <translation>请先连接。</translation>
    </message>
    <message>
        <source>Burning…Please wait.</source>
        <translation>正在烧录…请稍候。</translation>
    </message>
    <message>
        <source>Please select burn file.</source>
        <translation>请选择烧录文件。</translation>
    </message>
    <message>
        <source>Burn Files(*.hbin *.hnv *.bin *.hex);;All Files(*.*)</source>
        <translation>烧录文件(*.hbin *.hnv *.bin *.hex);;所有文件(*.*)</translation>
    </message>
    <message>
        <source>Recalibrate your board if RadioConfig file is programmed.</source>
        <translation>如果烧录了RadioConfig文件，请重新校准单板。</translation>
    </message>
    <message>
        <source>COM not open.</source>
        <translation>串口未打开。</translation>
    </message>
    <message>
        <source>Embervox is busy. Please wait until it is idle.</source>
        <translation>Embervox正忙，请等待空闲后再操作。</translation>
    </message>
    <message>
        <source>Burn Files(*.txt;*.ini);;All Files(*.*)</source>
        <translation>烧录文件(*.txt;*.ini);;所有文件(*.*)</translation>
    </message>
    <message>
        <source>Overwrite existing config?</source>
        <translation>是否覆盖已有配置？</translation>
    </message>
    <message>
        <source>Out of memory.</source>
        <translation>内存不足。</translation>
    </message>
    <message>
        <source>Too many images: a package holds at most %1.</source>
        <translation>镜像数量过多：一个包最多容纳 %1 个镜像。</translation>
    </message>
    <message>
        <source>CRC error.</source>
        <translation>CRC校验错误。</translation>
    </message>
    <message>
        <source>Too many loaders. Burning will fail.</source>
        <translation>加载程序过多，烧录将会失败。</translation>
    </message>
    <message>
        <source>Load com config?</source>
        <translation>是否加载串口配置？</translation>
    </message>
    <message>
        <source>Invalid path exits.
</source>
        <translation>存在无效路径。
</translation>
    </message>
    <message>
        <source>Incorrect IP address and port</source>
        <translation>IP地址或端口不正确</translation>
    </message>
    <message>
        <source>Whether to program the parameters or reeboot. If yes, forbid terminating or powering off during the programming process.</source>
        <translation>是否烧写参数或重启？如果是，烧写过程中禁止终止程序或断电。</translation>
    </message>
    <message>
        <source>Parameter error. Check the parameters.
</source>
        <translation>参数错误，请检查参数。
</translation>
    </message>
    <message>
        <source>Failed to open file. Check the file path.
</source>
        <translation>打开文件失败，请检查文件路径。
</translation>
    </message>
    <message>
        <source>The EFUSE will be changed irreversibly. Are you sure you want to continue?</source>
        <translation>EFUSE将被不可逆地修改。确定要继续吗？</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>J-Link Settings</source>
        <translation>J-Link设置</translation>
    </message>
    <message>
        <source>USB Settings</source>
        <translation>USB设置</translation>
    </message>
    <message>
        <source>Import Config</source>
        <translation>导入配置</translation>
    </message>
    <message>
        <source>Save Config</source>
        <translation>保存配置</translation>
    </message>
    <message>
        <source>Save As Config</source>
        <translation>配置另存为</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>No valid flash file.</source>
        <translation>没有有效的烧录文件。</translation>
    </message>
    <message>
        <source>Load existing config?</source>
        <translation>是否加载已有配置？</translation>
    </message>
    <message>
        <source>Burn Interval(MS)</source>
        <translation>烧录间隔(毫秒)</translation>
    </message>
    <message>
        <source>yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>no</source>
        <translation>否</translation>
    </message>
    <message>
        <source>Output config file?</source>
        <translation>是否导出配置文件？</translation>
    </message>
    <message>
        <source>normal</source>
        <translation>正常</translation>
    </message>
    <message>
        <source>erase all</source>
        <translation>全部擦除</translation>
    </message>
    <message>
        <source>no erase</source>
        <translation>不擦除</translation>
    </message>
    <message>
        <source>maintenance</source>
        <translation>维护</translation>
    </message>
    <message>
        <source>Change chip</source>
        <translation>切换芯片</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Start burn</source>
        <translation>开始烧录</translation>
    </message>
    <message>
        <source>Stop burn</source>
        <translation>停止烧录</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Assert</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Failed to read the %1 file. Please obtain the file read permission or release the occupation and try again.</source>
        <translation>读取%1文件失败。请获取文件读权限或解除占用后重试。</translation>
    </message>
    <message>
        <source>%1 file format error, please confirm whether the file is damaged.</source>
        <translation>%1文件格式错误，请确认文件是否已损坏。</translation>
    </message>
    <message>
        <source>Failed to open the %1 file. Please obtain file write permission or unoccupy and try again.</source>
        <translation>打开%1文件失败。请获取文件写权限或解除占用后重试。</translation>
    </message>
    <message>
        <source>Failed to read the %1 file. The chip information cannot be displayed. Please obtain file read permission or restart the tool after unoccupying it.</source>
        <translation>读取%1文件失败，无法显示芯片信息。请获取文件读权限，或解除占用后重启工具。</translation>
    </message>
    <message>
        <source>The %1 file does not exist and the chip information cannot be displayed. Please re-decompress the compressed package. If it is still missing, please re-download the release package.</source>
        <translation>%1文件不存在，无法显示芯片信息。请重新解压压缩包；如果仍然缺失，请重新下载发布包。</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>开始</translation>
    </message>
    <message>
        <source>Burn Interval is out of range.The maximum value is 30 and the minimum value is 1.</source>
        <translation>烧录间隔超出范围。最大值为30，最小值为1。</translation>
    </message>
    <message>
        <source>Burn mode is USB</source>
        <translation>烧录模式为USB</translation>
    </message>
    <message>
        <source>Burn mode is UART</source>
        <translation>烧录模式为UART</translation>
    </message>
    <message>
        <source>Erase mode is %1</source>
        <translation>擦除模式为%1</translation>
    </message>
    <message>
        <source>Failed to write the %1 file. Please obtain file write permission or unoccupy and try again.</source>
        <translation>写入%1文件失败。请获取文件写权限或解除占用后重试。</translation>
    </message>
    <message>
        <source>Create new file</source>
        <translation>新建文件</translation>
    </message>
    <message>
        <source>Save spilt file</source>
        <translation>保存拆分文件</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Embervox</source>
        <translation>Embervox</translation>
    </message>
</context>
<context>
    <name>BurnSources</name>
    <message>
        <source>Cannot open %1: the file is gone.</source>
        <translation>无法打开 %1：文件已不存在。</translation>
    </message>
    <message>
        <source>Cannot open %1: %2.</source>
        <translation>无法打开 %1：%2。</translation>
    </message>
    <message>
        <source>Cannot read %1: %2.</source>
        <translation>无法读取 %1：%2。</translation>
    </message>
    <message>
        <source>%1 is too large to burn: it has %2 bytes, and the program takes at most %3 (just under 2 GiB).</source>
        <translation>%1 太大，无法烧写：它有 %2 字节，而本程序最多只能接受 %3 字节（略小于 2 GiB）。</translation>
    </message>
    <message>
        <source>%1 has changed since it was loaded: its images are no longer where they were listed. Load it again.</source>
        <translation>%1 在加载后已被修改：其中的镜像已不在列出的位置。请重新加载。</translation>
    </message>
    <message>
        <source>the name %1 (was %2)</source>
        <translation>名称 %1（原为 %2）</translation>
    </message>
    <message>
        <source>the offset %1 (was %2)</source>
        <translation>偏移 %1（原为 %2）</translation>
    </message>
    <message>
        <source>the size %1 (was %2)</source>
        <translation>大小 %1（原为 %2）</translation>
    </message>
    <message>
        <source>the address %1 (was %2)</source>
        <translation>地址 %1（原为 %2）</translation>
    </message>
    <message>
        <source>the burn size %1 (was %2)</source>
        <translation>烧写大小 %1（原为 %2）</translation>
    </message>
    <message>
        <source>the type %1 (was %2)</source>
        <translation>类型 %1（原为 %2）</translation>
    </message>
    <message>
        <source>%1 has changed since it was loaded: its table no longer has entry %2 (%3). Load it again.</source>
        <translation>%1 在加载后已被修改：其表中已没有第 %2 项（%3）。请重新加载。</translation>
    </message>
    <message>
        <source>%1 has changed since it was loaded: entry %2 of its table (%3) now has %4. Load it again.</source>
        <translation>%1 在加载后已被修改：其表中第 %2 项（%3）现在为 %4。请重新加载。</translation>
    </message>
    <message>
        <source>%1 has changed since it was loaded: it has %2 bytes, and had %3 when it was checked. Load it again.</source>
        <translation>%1 在加载后已被修改：它现有 %2 字节，检查时为 %3 字节。请重新加载。</translation>
    </message>
    <message>
        <source>%1 is shorter than the package says (%2 bytes): the file changed.</source>
        <translation>%1 比固件包所述的短（%2 字节）：文件已被修改。</translation>
    </message>
    <message>
        <source>%1 is shorter than its images need (%2 bytes, %3 needed): the file changed.</source>
        <translation>%1 比其镜像所需的短（%2 字节，需要 %3 字节）：文件已被修改。</translation>
    </message>
</context>
<context>
    <name>OptLog</name>
    <message>
        <source>Cannot write the burn record to %1: %2.</source>
        <translation>无法将烧写记录写入 %1：%2。</translation>
    </message>
    <message>
        <source>no record file is named</source>
        <translation>未指定记录文件</translation>
    </message>
    <message>
        <source>its folder cannot be made: %1</source>
        <translation>无法创建其所在目录：%1</translation>
    </message>
</context>
<context>
    <name>RunScratch</name>
    <message>
        <source>Cannot create the folder %1: %2.</source>
        <translation>无法创建文件夹 %1：%2。</translation>
    </message>
    <message>
        <source>Cannot create the folder %1.</source>
        <translation>无法创建文件夹 %1。</translation>
    </message>
    <message>
        <source>Cannot create a folder of its own in %1.</source>
        <translation>无法在 %1 中创建本次运行自己的文件夹。</translation>
    </message>
</context>
</TS>

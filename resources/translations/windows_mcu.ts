<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>ParamSettingDlg</name>
    <message>
        <source>Paramter</source>
        <translation>参数</translation>
    </message>
    <message>
        <source>Parameter partition: </source>
        <translation>参数分区：</translation>
    </message>
    <message>
        <source>main_rgn_size:</source>
        <translation>主区大小：</translation>
    </message>
    <message>
        <source>K</source>
        <translation>K</translation>
    </message>
    <message>
        <source>File: </source>
        <translation>文件：</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Effective immediately after setting</source>
        <translation>设置后立即生效</translation>
    </message>
    <message>
        <source>Read</source>
        <translation>读取</translation>
    </message>
    <message>
        <source>Write</source>
        <translation>写入</translation>
    </message>
</context>
<context>
    <name>BurnDlg::ParamSettingDlg</name>
    <message>
        <source>bin file</source>
        <translation>bin 文件</translation>
    </message>
    <message>
        <source>bin File(*.bin)</source>
        <translation>bin 文件(*.bin)</translation>
    </message>
    <message>
        <source>widget is null row: %1 valCol: %2.
</source>
        <translation>控件为空，行：%1 值列：%2。
</translation>
    </message>
    <message>
        <source>Get parameter successfully.
</source>
        <translation>获取参数成功。
</translation>
    </message>
    <message>
        <source>%1 cannot be greater than 0x%2.</source>
        <translation>%1 不能大于 0x%2。</translation>
    </message>
    <message>
        <source>%1 cannot be less than 0x%2.</source>
        <translation>%1 不能小于 0x%2。</translation>
    </message>
    <message>
        <source>%1 cannot be greater than %2.</source>
        <translation>%1 不能大于 %2。</translation>
    </message>
    <message>
        <source>The chip is in protection state, please configure the deprotection parameters.</source>
        <translation>芯片处于保护状态，请配置解除保护的参数。</translation>
    </message>
    <message>
        <source>warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>The current area is %1, the order of unprotecting is info2-&gt;info3-&gt;info7-&gt;info8. Please unprotect the areas before %1 in sequence.</source>
        <translation>当前区域为 %1，解除保护的顺序为 info2-&gt;info3-&gt;info7-&gt;info8。请先依次解除 %1 之前各区域的保护。</translation>
    </message>
    <message>
        <source>Lifting the protection will erase the contents of eflash in sequence. %1 Do you confirm to lift the protection?</source>
        <translation>解除保护将依次擦除 eflash 的内容。%1 确认解除保护吗？</translation>
    </message>
    <message>
        <source>Turn off the read and write permissions of the current connection method. You may not be able to access the chip through this connection method. Do you want to continue setting up?</source>
        <translation>将关闭当前连接方式的读写权限，之后可能无法通过该连接方式访问芯片。是否继续设置？</translation>
    </message>
    <message>
        <source>%1 is a file the tool uses itself and cannot hold the parameters. Please choose another file.</source>
        <translation>%1 是本工具自用的文件，不能用于保存参数。请选择其他文件。</translation>
    </message>
    <message>
        <source>The save path cannot be empty.</source>
        <translation>保存路径不能为空。</translation>
    </message>
    <message>
        <source>Please select bin file for storage.</source>
        <translation>请选择 bin 文件进行保存。</translation>
    </message>
    <message>
        <source>%1 is locked and cannot be written to.</source>
        <translation>%1 已锁定，无法写入。</translation>
    </message>
    <message>
        <source>Saved successfully.</source>
        <translation>保存成功。</translation>
    </message>
    <message>
        <source>Please use in the order of INFO8-&gt;INFO7-&gt;INFO3-&gt;INFO2.</source>
        <translation>请按 INFO8-&gt;INFO7-&gt;INFO3-&gt;INFO2 的顺序使用。</translation>
    </message>
    <message>
        <source>IDH space needs to be continuous.</source>
        <translation>IDH 空间需要连续。</translation>
    </message>
</context>
<context>
    <name>ProtectAreaSetting</name>
    <message>
        <source>Protect Area Setting</source>
        <translation>保护区设置</translation>
    </message>
    <message>
        <source>first protect area start addr</source>
        <translation>第一保护区起始地址</translation>
    </message>
    <message>
        <source>first protect area end addr</source>
        <translation>第一保护区结束地址</translation>
    </message>
    <message>
        <source>second protect area start addr</source>
        <translation>第二保护区起始地址</translation>
    </message>
    <message>
        <source>second protect area end addr</source>
        <translation>第二保护区结束地址</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>BurnDlg::BurnDlgMcu</name>
    <message>
        <source>Chip model:</source>
        <translation>芯片型号：</translation>
    </message>
    <message>
        <source>Transfer method:</source>
        <translation>传输方式：</translation>
    </message>
    <message>
        <source>Param setting</source>
        <translation>参数设置</translation>
    </message>
    <message>
        <source>Com: </source>
        <translation>串口：</translation>
    </message>
    <message>
        <source>Baudrate:</source>
        <translation>波特率：</translation>
    </message>
    <message>
        <source>Protect setting</source>
        <translation>保护区设置</translation>
    </message>
    <message>
        <source>Freq:</source>
        <translation>频率：</translation>
    </message>
    <message>
        <source>Debugger model:</source>
        <translation>调试器型号：</translation>
    </message>
    <message>
        <source>BaudRate:</source>
        <translation>波特率：</translation>
    </message>
    <message>
        <source>Rate:</source>
        <translation>速率：</translation>
    </message>
    <message>
        <source>Read back and verify after loader</source>
        <translation>烧录后回读校验</translation>
    </message>
    <message>
        <source>Run directly after loading</source>
        <translation>烧录后直接运行</translation>
    </message>
    <message>
        <source>Select file</source>
        <translation>选择文件</translation>
    </message>
    <message>
        <source>Multiple burn</source>
        <translation>多路烧录</translation>
    </message>
    <message>
        <source>Select target</source>
        <translation>选择目标</translation>
    </message>
    <message>
        <source>Addr:0x</source>
        <translation>地址:0x</translation>
    </message>
    <message>
        <source>Size:</source>
        <translation>大小：</translation>
    </message>
    <message>
        <source>Erase</source>
        <translation>擦除</translation>
    </message>
    <message>
        <source>EraseAll</source>
        <translation>全部擦除</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Option</source>
        <translation>操作</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Select File</source>
        <translation>选择文件</translation>
    </message>
    <message>
        <source>Please select the chip model first</source>
        <translation>请先选择芯片型号</translation>
    </message>
    <message>
        <source>JTAG/SWD does not support automatic recognition, please choose other connection methods</source>
        <translation>JTAG/SWD 不支持自动识别，请选择其他连接方式</translation>
    </message>
    <message>
        <source>Please select a burn file.</source>
        <translation>请选择烧录文件。</translation>
    </message>
    <message>
        <source>The file saving path cannot be empty.</source>
        <translation>文件保存路径不能为空。</translation>
    </message>
    <message>
        <source>The read address cannot be empty.</source>
        <translation>读取地址不能为空。</translation>
    </message>
    <message>
        <source>The read length cannot be empty.</source>
        <translation>读取长度不能为空。</translation>
    </message>
    <message>
        <source>The read address must not be less than 0x%1, and the maximum read address must not exceed 0x%2.</source>
        <translation>读取地址不得小于 0x%1，最大读取地址不得超过 0x%2。</translation>
    </message>
    <message>
        <source>Erase address cannot be empty.</source>
        <translation>擦除地址不能为空。</translation>
    </message>
    <message>
        <source>Erase length cannot be empty.</source>
        <translation>擦除长度不能为空。</translation>
    </message>
    <message>
        <source>The start address must be a multiple of %1.</source>
        <translation>起始地址必须是 %1 的整数倍。</translation>
    </message>
    <message>
        <source>The erase size must be a multiple of %1.</source>
        <translation>擦除大小必须是 %1 的整数倍。</translation>
    </message>
    <message>
        <source>The erase address must not be less than 0x%1, and the maximum erase address must not exceed 0x%2.</source>
        <translation>擦除地址不得小于 0x%1，最大擦除地址不得超过 0x%2。</translation>
    </message>
    <message>
        <source>The image lies entirely inside the protect area: nothing of it is burnt.
</source>
        <translation>镜像完全位于保护区内：不烧录其任何部分。
</translation>
    </message>
    <message>
        <source>Multi-station burning is not available in this build.</source>
        <translation>此版本不支持多工位烧录。</translation>
    </message>
    <message>
        <source>Disconnected.
</source>
        <translation>已断开。
</translation>
    </message>
</context>
</TS>

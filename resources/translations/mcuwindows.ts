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
</TS>
